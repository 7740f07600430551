// Events of the shop's journal, as the backend stores them: one compact object a line,
// `ts` set by the backend, `theme` the group id of the room as text ('' for the shop as a
// whole), `kind` a short word, and the event's own fields.

export interface JournalEvent {
  /** ms since the epoch, set by the backend when it wrote the line */
  ts: number
  /** group id of the room, as text; '' for events of the whole shop */
  theme: string
  kind: string
  [field: string]: unknown
}

/** What the console hands the backend to append: everything but `ts`. */
export type NewEvent = Omit<JournalEvent, 'ts'>

export const KIND_CLOCK = 'clock'
export const KIND_COMMAND = 'command'
export const KIND_STAGE = 'stage'
export const KIND_BOARD = 'board'
export const KIND_CONFIG = 'config'
export const KIND_SETTINGS = 'settings'
export const KIND_HINT = 'hint'
export const KIND_ALARM = 'alarm'

/** The kinds a timeline filters by, in the order of its filter buttons. */
export const TIMELINE_KINDS = [KIND_CLOCK, KIND_HINT, KIND_STAGE, KIND_COMMAND, KIND_BOARD, KIND_ALARM, KIND_CONFIG] as const
export type TimelineKind = (typeof TIMELINE_KINDS)[number]

export const CLOCK_OPS = ['start', 'pause', 'resume', 'plus', 'minus', 'reset', 'escape', 'fail'] as const
export type ClockOp = (typeof CLOCK_OPS)[number]

/** A game's stage the console reads as waiting for its team, and as solved. */
export const STAGE_WAITING = 1
export const STAGE_SOLVED = 100

export const MINUTE_MS = 60_000
export const DEFAULT_GAME_LENGTH_MS = 60 * MINUTE_MS

/** Narrows a parsed value to an event; anything else is not one. */
export function isJournalEvent(value: unknown): value is JournalEvent {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false
  const v = value as Record<string, unknown>
  return typeof v.ts === 'number' && Number.isFinite(v.ts) && typeof v.theme === 'string' && typeof v.kind === 'string'
}

export const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined)
