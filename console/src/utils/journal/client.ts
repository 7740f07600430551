// The console's end of the journal: appends go to the backend over the console channel, and
// every console takes every append's answer (answers are broadcast), so all of them hold the
// same journal. At start the day before and the day itself are read back, page by page; the
// day before keeps a game that runs past midnight on its clock.
//
// The backend stores an event as {"data":{...},"kind":...,"theme":...,"ts":...}; the console
// works with the event's fields flat beside ts, theme and kind.

import { useJournal } from '../../stores/journal'
import { notify } from '../notify'
import type { Envelope } from '../webSocket'
import { isJournalEvent, type JournalEvent, type NewEvent } from './types'

export const APPEND_ACTION = 'appendJournal'
export const READ_ACTION = 'readJournal'
/** The backend's refusal when the day's file has reached its bound. */
export const DAY_FULL = 'dayFull'

export type ValueSender = (action: string, value: Record<string, unknown>) => boolean

// Read answers reach every console too: this page's own carry its request text.
const PAGE_REQUEST = `read-${Math.random().toString(36).slice(2, 10)}`

let send: ValueSender = () => false
let reading: { dates: string[]; request: string } | undefined

/** An event as the backend stores it, flattened; anything else gives undefined. */
export function fromStored(value: unknown): JournalEvent | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined
  const { data, ts, theme, kind } = value as Record<string, unknown>
  const flat = { ...(typeof data === 'object' && data !== null && !Array.isArray(data) ? data : {}), ts, theme, kind }
  return isJournalEvent(flat) ? flat : undefined
}

/** The append action's value for an event: its own fields go into `data`. */
export function toAppend(event: NewEvent): Record<string, unknown> {
  const { theme, kind, ...data } = event
  return Object.keys(data).length > 0 ? { theme, kind, data } : { theme, kind }
}

/** Local date as the backend names its day files: YYYYMMDD. */
export function dayName(ts: number): string {
  const d = new Date(ts)
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`
}

/** The day before `ts` and its own day (local dates), oldest first. */
export function daysToRead(ts: number): string[] {
  const d = new Date(ts)
  const before = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1, 12).getTime()
  return [dayName(before), dayName(ts)]
}

/** Sets how actions leave (the link client's `websocketSendValue`). */
export function useJournalSender(sender: ValueSender): void {
  send = sender
}

/** Appends an event; the journal takes it when the backend's answer comes back. */
export function appendEvent(event: NewEvent): boolean {
  const journal = useJournal()
  if (journal.full) return false
  return send(APPEND_ACTION, toAppend(event))
}

/** Reads back the day before and today, from the start of each. */
export function readJournal(now: number = Date.now()): void {
  const journal = useJournal()
  journal.setLoaded(false)
  reading = { dates: daysToRead(now), request: PAGE_REQUEST }
  requestPage(reading.dates[0] as string, 0)
}

function requestPage(date: string, from: number): void {
  if (!send(READ_ACTION, { date, from, request: PAGE_REQUEST })) {
    reading = undefined
    useJournal().setLoaded(true)
  }
}

/** Takes a journal answer; gives false for every other envelope. */
export function onJournalAnswer(envelope: Envelope): boolean {
  if (envelope.invokeMethod === APPEND_ACTION) {
    onAppendAnswer(envelope.value)
    return true
  }
  if (envelope.invokeMethod === READ_ACTION) {
    onReadAnswer(envelope.value)
    return true
  }
  return false
}

function onAppendAnswer(value: unknown): void {
  const answer = (value ?? {}) as { success?: unknown; event?: unknown; error?: unknown; request?: unknown }
  const journal = useJournal()
  if (answer.success === true) {
    const event = fromStored(answer.event)
    if (event) journal.add(event)
    return
  }
  // Told once: every append after it is refused the same way until the day ends.
  if (answer.error === DAY_FULL && !journal.full) {
    journal.setFull(true)
    notify('warning', 'journal.full', { permanent: true })
  }
}

function onReadAnswer(value: unknown): void {
  const answer = (value ?? {}) as { success?: unknown; request?: unknown; date?: unknown; events?: unknown; more?: unknown; next?: unknown }
  if (!reading || answer.request !== reading.request) return
  const journal = useJournal()
  const date = reading.dates[0]
  if (answer.success === true && Array.isArray(answer.events)) {
    const events: JournalEvent[] = []
    for (const stored of answer.events) {
      const event = fromStored(stored)
      if (event) events.push(event)
    }
    journal.addRead(events)
    if (answer.more === true && typeof answer.next === 'number' && date !== undefined && answer.date === date) {
      requestPage(date, answer.next)
      return
    }
  }
  // A day that cannot be read is passed over: the rest of the journal still counts.
  reading.dates.shift()
  if (reading.dates.length > 0) {
    requestPage(reading.dates[0] as string, 0)
  } else {
    reading = undefined
    journal.setLoaded(true)
  }
}
