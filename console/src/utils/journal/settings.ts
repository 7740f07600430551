// A room's own settings: game length, auto-start, and per game the stages that count as a
// hint. They are this console's alone and never go into the configuration document (which
// the cloud holds): each save is a `settings` event in the journal, and the latest one a
// room has wins. The page's key-value store keeps a copy, so a new day (whose journal
// starts empty) still has them.

import { DEFAULT_GAME_LENGTH_MS, KIND_SETTINGS, MINUTE_MS, num, type JournalEvent, type NewEvent } from './types'

export interface RoomSettings {
  /** ms */
  gameLength: number
  /** start the clock when the room's first game leaves waiting */
  autoStart: boolean
  /** game id (as text) to the stages that count as a hint; none marked: hints not counted */
  hintStages: Record<string, number[]>
  /** ts of the event these came from; 0 for the defaults */
  ts: number
}

export const DEFAULT_SETTINGS: Readonly<RoomSettings> = Object.freeze({ gameLength: DEFAULT_GAME_LENGTH_MS, autoStart: false, hintStages: {}, ts: 0 })

/** Game lengths the configuration accepts, in minutes. */
export const MIN_GAME_MINUTES = 1
export const MAX_GAME_MINUTES = 600

function stageList(value: unknown): number[] {
  if (!Array.isArray(value)) return []
  const stages = value.filter((s): s is number => Number.isInteger(s) && s >= 0 && s <= 255)
  return [...new Set(stages)].sort((a, b) => a - b)
}

/** Settings read from an event or a stored copy; what is missing or bad takes its default. */
export function readSettings(value: unknown): RoomSettings {
  const v = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>
  const length = num(v.gameLength)
  const minutes = length === undefined ? undefined : length / MINUTE_MS
  const hints: Record<string, number[]> = {}
  if (typeof v.hintStages === 'object' && v.hintStages !== null && !Array.isArray(v.hintStages)) {
    for (const [game, stages] of Object.entries(v.hintStages)) {
      const list = stageList(stages)
      if (list.length > 0) hints[game] = list
    }
  }
  return {
    gameLength: minutes !== undefined && minutes >= MIN_GAME_MINUTES && minutes <= MAX_GAME_MINUTES ? Math.round(minutes) * MINUTE_MS : DEFAULT_GAME_LENGTH_MS,
    autoStart: v.autoStart === true,
    hintStages: hints,
    ts: num(v.ts) ?? 0,
  }
}

/** The event that records a room's settings. */
export function settingsEvent(theme: string, settings: Omit<RoomSettings, 'ts'>): NewEvent {
  return { theme, kind: KIND_SETTINGS, gameLength: settings.gameLength, autoStart: settings.autoStart, hintStages: settings.hintStages }
}

/** Per room, the settings of its newest `settings` event (by ts; a tie goes to the later one). */
export function latestSettings(events: Iterable<JournalEvent>): Map<string, RoomSettings> {
  const rooms = new Map<string, RoomSettings>()
  for (const event of events) {
    if (event.kind !== KIND_SETTINGS) continue
    const known = rooms.get(event.theme)
    if (!known || event.ts >= known.ts) rooms.set(event.theme, readSettings(event))
  }
  return rooms
}

/** Whether `stage` of game `gameId` counts as a hint. */
export function isHint(settings: Pick<RoomSettings, 'hintStages'>, gameId: unknown, stage: unknown): boolean {
  const stages = settings.hintStages[String(gameId)]
  return stages !== undefined && typeof stage === 'number' && stages.includes(stage)
}

// The stored copy: one key per shop, a record of room to settings.
export const SETTINGS_KEY_PREFIX = 'korvane.rooms.'

type KeyValue = Pick<Storage, 'getItem' | 'setItem'>

export function loadStoredSettings(storage: KeyValue | undefined, shop: string): Map<string, RoomSettings> {
  const rooms = new Map<string, RoomSettings>()
  try {
    const text = storage?.getItem(SETTINGS_KEY_PREFIX + shop)
    const record = text ? (JSON.parse(text) as unknown) : undefined
    if (typeof record === 'object' && record !== null && !Array.isArray(record)) {
      for (const [theme, value] of Object.entries(record)) rooms.set(theme, readSettings(value))
    }
  } catch {
    // An unreadable copy is no copy.
  }
  return rooms
}

export function storeSettings(storage: KeyValue | undefined, shop: string, rooms: ReadonlyMap<string, RoomSettings>): void {
  try {
    storage?.setItem(SETTINGS_KEY_PREFIX + shop, JSON.stringify(Object.fromEntries(rooms)))
  } catch {
    // A full or refused store: the journal still holds the day's settings.
  }
}

/** Per room, the newer of two sets of settings. */
export function newerSettings(a: ReadonlyMap<string, RoomSettings>, b: ReadonlyMap<string, RoomSettings>): Map<string, RoomSettings> {
  const rooms = new Map(a)
  for (const [theme, settings] of b) {
    const known = rooms.get(theme)
    if (!known || settings.ts >= known.ts) rooms.set(theme, settings)
  }
  return rooms
}
