// The room displays as this console sees them: this PC's addresses and screens, the display
// windows open on them, and each room's display address with its key. Asked of the backend
// through the console channel; its answers reach every console, so every console agrees on the
// windows open and the keys in use.

import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { ValueSender } from '../utils/journal/client'
import { readInterfaces, type PcInterface } from '../utils/displays/network'
import { notify } from '../utils/notify'
import type { Envelope } from '../utils/webSocket'

export const READ_INTERFACES = 'readInterfaces'
export const READ_SCREENS = 'readScreens'
export const OPEN_WINDOW = 'openDisplayWindow'
export const CLOSE_WINDOW = 'closeDisplayWindow'
export const READ_KEYS = 'readDisplayKeys'
export const RENEW_KEY = 'renewDisplayKey'
const METHODS = new Set([READ_INTERFACES, READ_SCREENS, OPEN_WINDOW, CLOSE_WINDOW, READ_KEYS, RENEW_KEY])

/** A screen of this PC, by the window host's name. */
export interface Screen {
  name: string
  primary: boolean
  x: number
  y: number
  width: number
  height: number
}

/** A room's display address, its key in the query. */
export interface RoomDisplay {
  address: string
  key: string
}

interface Answer {
  success?: unknown
  request?: unknown
  error?: unknown
  open?: unknown
  screens?: unknown
  displays?: unknown
}

const texts = (value: unknown): string[] | undefined => (Array.isArray(value) && value.every((v) => typeof v === 'string') ? (value as string[]) : undefined)

function readScreens(value: unknown): Screen[] {
  if (!Array.isArray(value)) return []
  return value.filter(
    (s): s is Screen => typeof s === 'object' && s !== null && typeof s.name === 'string' && typeof s.primary === 'boolean' && [s.x, s.y, s.width, s.height].every((n) => typeof n === 'number'),
  )
}

export const useDisplays = defineStore('displays', () => {
  /** undefined until the backend has listed them */
  const interfaces = ref<PcInterface[] | undefined>(undefined)
  const screens = ref<Screen[]>([])
  /** the rooms with a display window open on this PC */
  const open = ref<string[]>([])
  /** by room */
  const rooms = ref<Record<string, RoomDisplay>>({})
  /** the backend refused to show windows (no desktop on this PC) */
  const noWindow = ref(false)
  const tag = Math.random().toString(36).slice(2, 10)
  let requests = 0
  let send: ValueSender = () => false

  function setSender(sender: ValueSender): void {
    send = sender
  }
  const ask = (action: string, value: Record<string, unknown> = {}): boolean => send(action, { ...value, request: `dp-${tag}-${++requests}` })

  const loadInterfaces = () => ask(READ_INTERFACES)
  const loadScreens = () => ask(READ_SCREENS)
  const loadRoom = (room: string) => ask(READ_KEYS, { rooms: [room] })
  const renewKey = (room: string) => ask(RENEW_KEY, { room })
  /** name: the room's name, for the window's title */
  const openWindow = (room: string, screen: string, name: string) => ask(OPEN_WINDOW, { room, screen, name })
  const closeWindow = (room: string) => ask(CLOSE_WINDOW, { room })

  /** Takes a display answer of any console; false for every other envelope. */
  function onAnswer(envelope: Envelope): boolean {
    const method = envelope.invokeMethod
    if (typeof method !== 'string' || !METHODS.has(method)) return false
    const answer = (envelope.value ?? {}) as Answer
    const own = typeof answer.request === 'string' && answer.request.startsWith(`dp-${tag}-`)
    if (answer.success !== true) {
      if (method === READ_SCREENS || method === OPEN_WINDOW) noWindow.value = answer.error === 'noWindow'
      // Told to the operator who asked, not to every console.
      if (own && method === OPEN_WINDOW) notify('error', 'displays.notOpened')
      else if (own && method === RENEW_KEY) notify('error', 'displays.notRenewed')
      return true
    }
    const opened = texts(answer.open)
    if (opened) open.value = opened
    if (method === READ_INTERFACES) interfaces.value = readInterfaces(answer)
    else if (method === READ_SCREENS) {
      noWindow.value = false
      screens.value = readScreens(answer.screens)
    } else if (method === READ_KEYS || method === RENEW_KEY) {
      const next = { ...rooms.value }
      for (const d of Array.isArray(answer.displays) ? answer.displays : []) {
        if (typeof d?.room === 'string' && typeof d.address === 'string' && typeof d.key === 'string') next[d.room] = { address: d.address, key: d.key }
      }
      rooms.value = next
      if (own && method === RENEW_KEY) notify('success', 'displays.renewed')
    }
    return true
  }

  return { interfaces, screens, open, rooms, noWindow, setSender, loadInterfaces, loadScreens, loadRoom, renewKey, openWindow, closeWindow, onAnswer }
})
