// The loaded shop's room settings as the backend keeps them (conf/rooms.json): read when the
// channel opens, saved through it, and taken from every console's save answer at once (the
// backend's answers go to every console), so all consoles and every later day agree.
//
// A shop with nothing stored yet is seeded once from what the console knew before: per room the
// latest `settings` event of the journal or the page's copy. Each save of a room also leaves a
// `settings` event in the journal, for the history.

import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import type { ValueSender } from '../utils/journal/client'
import { notify } from '../utils/notify'
import type { Envelope } from '../utils/webSocket'
import { DEFAULT_DISPLAY_NETWORK, DEFAULT_ROOM, readShop, roomProblem, type RoomSettings, type ShopSettings } from '../utils/roomSettings/shape'

export const READ_SETTINGS_ACTION = 'readRoomSettings'
export const SAVE_SETTINGS_ACTION = 'saveRoomSettings'

/** What seeding takes from the journal's settings and the page's copy. */
export type SeedRoom = Pick<RoomSettings, 'gameLength' | 'autoStart' | 'hintStages'>

export const useRoomSettings = defineStore('roomSettings', () => {
  /** the shop whose settings these are ('' before one is loaded) */
  const shop = ref('')
  /** undefined: not read yet; null: nothing stored for the shop yet */
  const record = shallowRef<ShopSettings | null | undefined>(undefined)
  // This page's requests, to know its own answers among every console's.
  const tag = Math.random().toString(36).slice(2, 10)
  let requests = 0
  /** saves of this page still unanswered: request to the rooms it saved */
  const pending = new Map<string, string[]>()
  /** the shop this page has seeded */
  const seeded = ref('')
  let send: ValueSender = () => false
  let history: (theme: string, room: RoomSettings) => void = () => {}

  /** How actions leave (the link client's `websocketSendValue`). */
  function setSender(sender: ValueSender): void {
    send = sender
  }
  /** What keeps a saved room's history (the journal's `settings` event). */
  function setHistory(keep: (theme: string, room: RoomSettings) => void): void {
    history = keep
  }

  const nextRequest = (): string => `rs-${tag}-${++requests}`

  /** Asks the backend for the shop's settings; the answer comes back to `onAnswer`. */
  function load(shopId: string): boolean {
    if (shopId !== shop.value) record.value = undefined
    shop.value = shopId
    return send(READ_SETTINGS_ACTION, { shop: shopId, request: nextRequest() })
  }

  function settingsOf(theme: string): Readonly<RoomSettings> {
    return record.value?.rooms[theme] ?? DEFAULT_ROOM
  }

  const shopName = computed(() => record.value?.shopName ?? '')
  const displayNetwork = computed(() => record.value?.displayNetwork ?? DEFAULT_DISPLAY_NETWORK)
  /** the backend has answered and holds nothing for the shop */
  const unseeded = computed(() => record.value === null && seeded.value !== shop.value)

  function save(value: Record<string, unknown>, rooms: string[]): boolean {
    const request = nextRequest()
    if (!send(SAVE_SETTINGS_ACTION, { shop: shop.value, ...value, request })) return false
    pending.set(request, rooms)
    return true
  }

  /** Saves one room's settings whole; false when they break the backend's rules or cannot leave. */
  function saveRoom(theme: string, room: RoomSettings): boolean {
    if (!shop.value || roomProblem(room) !== undefined) return false
    return save({ rooms: { [theme]: room } }, [theme])
  }

  /** The shop's own members: its name on the displays, its display network. */
  function saveShop(value: Partial<Pick<ShopSettings, 'shopName' | 'displayNetwork'>>): boolean {
    return shop.value !== '' && save(value, [])
  }

  /** Stores what the console knew before, once, for a shop the backend holds nothing for. */
  function seed(rooms: ReadonlyMap<string, SeedRoom>): boolean {
    if (!unseeded.value) return false
    const given: Record<string, RoomSettings> = {}
    for (const [theme, room] of rooms) {
      given[theme] = { ...DEFAULT_ROOM, gameLength: room.gameLength, autoStart: room.autoStart, hintStages: room.hintStages }
    }
    if (!save({ rooms: given }, [])) return false
    seeded.value = shop.value
    return true
  }

  /** Takes a room settings answer of any console; gives false for every other envelope. */
  function onAnswer(envelope: Envelope): boolean {
    const method = envelope.invokeMethod
    if (method !== READ_SETTINGS_ACTION && method !== SAVE_SETTINGS_ACTION) return false
    const answer = (envelope.value ?? {}) as { success?: unknown; shop?: unknown; settings?: unknown; request?: unknown }
    const request = typeof answer.request === 'string' ? answer.request : ''
    const own = request.startsWith(`rs-${tag}-`)
    const mine = pending.get(request)
    pending.delete(request)
    // A room saved from configuration mode is said saved only once the backend has stored it.
    if (mine && mine.length > 0) notify(answer.success === true ? 'success' : 'error', answer.success === true ? 'journal.settingsSaved' : 'journal.settingsNotSaved')
    if (answer.success !== true || answer.shop !== shop.value) return true
    const stored = answer.settings === null ? null : readShop(answer.settings)
    if (stored === undefined) return true
    // Another console's read says nothing a save answer has not said, unless this page has
    // heard nothing yet (and it may have been made before a save that was answered first).
    if (method === READ_SETTINGS_ACTION && !own && record.value !== undefined) return true
    record.value = stored
    if (stored && mine) for (const theme of mine) if (stored.rooms[theme]) history(theme, stored.rooms[theme])
    return true
  }

  return { shop, record, shopName, displayNetwork, unseeded, setSender, setHistory, load, settingsOf, saveRoom, saveShop, seed, onAnswer }
})
