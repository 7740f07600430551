// A shop's room settings as the backend keeps them (conf/rooms.json): per room what the game
// master sets, beside the shop's name for the displays and its display network. The rules are
// the backend's: it refuses what breaks them, so the console checks before it sends.

import { MAX_GAME_MINUTES, MIN_GAME_MINUTES } from '../journal/settings'
import { DEFAULT_GAME_LENGTH_MS, MINUTE_MS } from '../journal/types'

export { MAX_GAME_MINUTES, MIN_GAME_MINUTES }

export interface PreparedHint {
  /** the game's id as text; '' for the whole room */
  game: string
  text: string
}

export type DisplayLanguage = 'zh' | 'en'

export interface RoomSettings {
  /** ms, whole minutes */
  gameLength: number
  /** start the clock when the room's first game leaves waiting */
  autoStart: boolean
  /** game id (as text) to the stages that count as a hint */
  hintStages: Record<string, number[]>
  hintBudget: number
  preparedHints: PreparedHint[]
  /** the game whose success ends the game; null for none */
  finalEntry: string | null
  /** ms before the end */
  warningTime: number
  /** ms */
  idleTime: number
  language: DisplayLanguage
  /** the players see the hints used of the budget */
  showHintCount: boolean
}

export interface DisplayNetwork {
  enabled: boolean
  /** an IPv4 or IPv6 address; '' for every interface */
  address: string
}

export interface ShopSettings {
  shopName: string
  displayNetwork: DisplayNetwork
  /** by the room's group id as text */
  rooms: Record<string, RoomSettings>
}

export const LONGEST_TIME_MS = MAX_GAME_MINUTES * MINUTE_MS
export const MAX_HINT_BUDGET = 99
export const MAX_PREPARED_HINTS = 100
export const MAX_HINT_CHARACTERS = 500
export const MAX_SHOP_NAME_CHARACTERS = 100
/** bytes of a shop, room or game id */
export const MAX_ID_BYTES = 64

export const DEFAULT_ROOM: Readonly<RoomSettings> = Object.freeze({
  gameLength: DEFAULT_GAME_LENGTH_MS,
  autoStart: false,
  hintStages: Object.freeze({}) as Record<string, number[]>,
  hintBudget: 3,
  preparedHints: Object.freeze([]) as unknown as PreparedHint[],
  finalEntry: null,
  warningTime: 5 * MINUTE_MS,
  idleTime: 10 * MINUTE_MS,
  language: 'zh',
  showHintCount: true,
})

export const DEFAULT_DISPLAY_NETWORK: Readonly<DisplayNetwork> = Object.freeze({ enabled: false, address: '' })

/** Characters as the backend counts them: code points. */
export function characterCount(text: string): number {
  let count = 0
  for (const _ of text) count++
  return count
}

const utf8Bytes = (text: string): number => new TextEncoder().encode(text).length

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

const isWhole = (value: unknown, low: number, high: number): value is number => Number.isInteger(value) && (value as number) >= low && (value as number) <= high

const isGameId = (value: unknown): value is string => typeof value === 'string' && utf8Bytes(value) <= MAX_ID_BYTES

/** Text of 1 to 64 bytes: a shop's or a room's id. */
export const isId = (value: unknown): value is string => typeof value === 'string' && value.length > 0 && utf8Bytes(value) <= MAX_ID_BYTES

/** Why a room's settings would be refused, or undefined when the backend takes them. */
export function roomProblem(room: RoomSettings): string | undefined {
  if (!isWhole(room.gameLength, MINUTE_MS, LONGEST_TIME_MS) || room.gameLength % MINUTE_MS !== 0) return 'gameLength'
  for (const key of ['warningTime', 'idleTime'] as const) {
    if (!isWhole(room[key], 0, LONGEST_TIME_MS) || room[key] % 1000 !== 0) return key
  }
  if (!isWhole(room.hintBudget, 0, MAX_HINT_BUDGET)) return 'hintBudget'
  for (const [game, stages] of Object.entries(room.hintStages)) {
    if (!isGameId(game) || !Array.isArray(stages) || !stages.every((s) => isWhole(s, 0, 255))) return 'hintStages'
  }
  if (room.preparedHints.length > MAX_PREPARED_HINTS) return 'preparedHints'
  for (const hint of room.preparedHints) {
    if (!isGameId(hint.game) || typeof hint.text !== 'string' || characterCount(hint.text) > MAX_HINT_CHARACTERS) return 'preparedHints'
  }
  if (room.finalEntry !== null && !isGameId(room.finalEntry)) return 'finalEntry'
  if (room.language !== 'zh' && room.language !== 'en') return 'language'
  if (typeof room.autoStart !== 'boolean') return 'autoStart'
  if (typeof room.showHintCount !== 'boolean') return 'showHintCount'
  return undefined
}

/** A room's settings from the backend's record; what is missing or bad takes its default. */
export function readRoom(value: unknown): RoomSettings {
  const v = isRecord(value) ? value : {}
  const pick = <K extends keyof RoomSettings>(key: K, ok: (x: unknown) => boolean): RoomSettings[K] => (ok(v[key]) ? (v[key] as RoomSettings[K]) : DEFAULT_ROOM[key])
  const stages: Record<string, number[]> = {}
  if (isRecord(v.hintStages)) {
    for (const [game, list] of Object.entries(v.hintStages)) {
      if (Array.isArray(list)) stages[game] = [...new Set(list.filter((s): s is number => isWhole(s, 0, 255)))].sort((a, b) => a - b)
    }
  }
  const hints = Array.isArray(v.preparedHints)
    ? v.preparedHints.filter(isRecord).flatMap((h) => (typeof h.text === 'string' ? [{ game: typeof h.game === 'string' ? h.game : '', text: h.text }] : []))
    : []
  return {
    gameLength: pick('gameLength', (x) => isWhole(x, MINUTE_MS, LONGEST_TIME_MS) && x % MINUTE_MS === 0),
    autoStart: pick('autoStart', (x) => typeof x === 'boolean'),
    hintStages: stages,
    hintBudget: pick('hintBudget', (x) => isWhole(x, 0, MAX_HINT_BUDGET)),
    preparedHints: hints,
    finalEntry: pick('finalEntry', (x) => x === null || isGameId(x)),
    warningTime: pick('warningTime', (x) => isWhole(x, 0, LONGEST_TIME_MS)),
    idleTime: pick('idleTime', (x) => isWhole(x, 0, LONGEST_TIME_MS)),
    language: pick('language', (x) => x === 'zh' || x === 'en'),
    showHintCount: pick('showHintCount', (x) => typeof x === 'boolean'),
  }
}

/** A shop's record from the backend's answer; undefined when it is not one. */
export function readShop(value: unknown): ShopSettings | undefined {
  if (!isRecord(value)) return undefined
  const network = isRecord(value.displayNetwork) ? value.displayNetwork : {}
  const rooms: Record<string, RoomSettings> = {}
  if (isRecord(value.rooms)) for (const [id, room] of Object.entries(value.rooms)) rooms[id] = readRoom(room)
  return {
    shopName: typeof value.shopName === 'string' ? value.shopName : '',
    displayNetwork: {
      enabled: network.enabled === true,
      address: typeof network.address === 'string' ? network.address : '',
    },
    rooms,
  }
}
