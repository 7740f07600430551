// The journal's wire forms, shared by the journal channel's store (`stores/journalChannel.ts`)
// and its tests: the backend stores an event as {"data":{...},"kind":...,"theme":...,"ts":...};
// the console works with the event's fields flat beside ts, theme and kind.

import { isJournalEvent, type JournalEvent, type NewEvent } from './types'

export const APPEND_ACTION = 'appendJournal'
export const READ_ACTION = 'readJournal'
/** The backend's refusal when the day's file has reached its bound. */
export const DAY_FULL = 'dayFull'
/** Why an operator's append did not leave: the console channel is not open. */
export const NOT_SENT = 'notSent'

export type ValueSender = (action: string, value: Record<string, unknown>) => boolean

/**
 * Days whose first page is asked for while an earlier day is read: a day without events then
 * costs no wait of its own, and at most this many answers wait for their turn.
 */
export const DAYS_AHEAD = 8

export interface ReadAnswer {
  success?: unknown
  request?: unknown
  date?: unknown
  events?: unknown
  /** the events' text as one zlib stream in Base64, where the read asked for it */
  deflated?: unknown
  more?: unknown
  next?: unknown
}

/**
 * Pages are asked for compressed where the browser can open them: it takes in a WebSocket's text
 * at a rate per byte (a day of 50 000 events, 9 MB, in about 0.6 s), and the lines compress
 * about tenfold.
 */
export const INFLATES = (() => {
  try {
    return new DecompressionStream('deflate') instanceof DecompressionStream
  } catch {
    return false
  }
})()

/**
 * An event as the backend stores it, flattened; anything else gives undefined. The answer's
 * own `data` object becomes the event (answers are parsed afresh for this console alone),
 * which spares a copy of every event of a day read back.
 */
export function fromStored(value: unknown): JournalEvent | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined
  const { data, ts, theme, kind } = value as Record<string, unknown>
  if (typeof ts !== 'number' || typeof theme !== 'string' || typeof kind !== 'string') return undefined
  const flat = (typeof data === 'object' && data !== null && !Array.isArray(data) ? data : {}) as Record<string, unknown>
  flat.ts = ts
  flat.theme = theme
  flat.kind = kind
  return isJournalEvent(flat) ? flat : undefined
}

/** The append action's value for an event: its own fields go into `data`. */
export function toAppend(event: NewEvent): Record<string, unknown> {
  const { theme, kind, ...data } = event
  return Object.keys(data).length > 0 ? { theme, kind, data } : { theme, kind }
}

/** The events of a compressed page: Base64, then a zlib stream of their text joined by commas. */
export async function inflated(deflated: string): Promise<unknown[]> {
  const binary = atob(deflated)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  const text = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'))).text()
  const events: unknown = JSON.parse(`[${text}]`)
  return Array.isArray(events) ? events : []
}
