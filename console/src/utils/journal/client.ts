// The console's end of the journal: appends go to the backend over the console channel, and
// every console takes every append's answer (answers are broadcast), so all of them hold the
// same journal. At start the last 30 days are read back, oldest first, page by page: the store
// holds the day before (a game that runs past midnight keeps its clock) and the day itself, and
// the older days go into each room's results as they pass.
//
// The backend stores an event as {"data":{...},"kind":...,"theme":...,"ts":...}; the console
// works with the event's fields flat beside ts, theme and kind.

import { useJournal } from '../../stores/journal'
import { t, type TextKey } from '../../i18n'
import { notify } from '../notify'
import type { Envelope } from '../webSocket'
import { daysToRead } from './days'
import { RESULT_DAYS } from './sessions'
import { isJournalEvent, type JournalEvent, type NewEvent } from './types'

export const APPEND_ACTION = 'appendJournal'
export const READ_ACTION = 'readJournal'
/** The backend's refusal when the day's file has reached its bound. */
export const DAY_FULL = 'dayFull'
/** Why an operator's append did not leave: the console channel is not open. */
export const NOT_SENT = 'notSent'

export type ValueSender = (action: string, value: Record<string, unknown>) => boolean

// Answers reach every console: this page's reads carry its request text, and so do the
// appends its operator asked for, so that a refusal is told to the one who pressed.
const PAGE = Math.random().toString(36).slice(2, 10)
const PAGE_REQUEST = `read-${PAGE}-`
/** Each read back has a request text of its own: answers still due to an earlier one are not its. */
let reads = 0
const OPERATOR_REQUEST = `op-${PAGE}-`
let operatorAppends = 0

let send: ValueSender = () => false
/**
 * Days whose first page is asked for while an earlier day is read: a day without events then
 * costs no wait of its own, and at most this many answers wait for their turn.
 */
export const DAYS_AHEAD = 8

interface ReadAnswer {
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
const INFLATES = (() => {
  try {
    return new DecompressionStream('deflate') instanceof DecompressionStream
  } catch {
    return false
  }
})()
/** Compressed pages still being opened, in order: the events of later pages wait for them. */
let opening: Promise<void> | undefined

let reading:
  | {
      /** the days still to take in, oldest first; the first is being taken in */
      dates: string[]
      request: string
      /** how many of `dates`, from the first, have had their first page asked for */
      asked: number
      /** the day of each request not answered yet, in the order they left (answers keep it) */
      inFlight: string[]
      /** first pages of later days, answered before their turn */
      early: Map<string, ReadAnswer>
    }
  | undefined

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

/** Sets how actions leave (the link client's `websocketSendValue`). */
export function useJournalSender(sender: ValueSender): void {
  send = sender
}

/** Appends an event; the journal takes it when the backend's answer comes back. */
export function appendEvent(event: NewEvent): boolean {
  if (useJournal().isFull(Date.now())) return false
  return send(APPEND_ACTION, toAppend(event))
}

const REASONS: Record<string, TextKey> = {
  [DAY_FULL]: 'journal.reasonDayFull',
  [NOT_SENT]: 'journal.reasonNotSent',
  invalid: 'journal.reasonInvalid',
  tooLarge: 'journal.reasonTooLarge',
  notStored: 'journal.reasonNotStored',
}

/** Tells the operator that their event was not recorded, and why. */
function tellRefused(reason: unknown): void {
  const key = REASONS[String(reason)]
  notify('error', 'journal.refused', { body: key ? t(key) : String(reason ?? '') })
}

/**
 * Appends an event the operator asked for (a clock button). One that cannot leave, or that
 * the backend refuses, is told with an error notice naming why; gives whether it was sent.
 */
export function appendForOperator(event: NewEvent): boolean {
  if (useJournal().isFull(Date.now())) {
    tellRefused(DAY_FULL)
    return false
  }
  if (!send(APPEND_ACTION, { ...toAppend(event), request: `${OPERATOR_REQUEST}${++operatorAppends}` })) {
    tellRefused(NOT_SENT)
    return false
  }
  return true
}

/** Reads back the last `RESULT_DAYS` days up to today, oldest first, each from its start. */
export function readJournal(now: number = Date.now()): void {
  const journal = useJournal()
  journal.setLoaded(false)
  reading = { dates: daysToRead(now, RESULT_DAYS), request: `${PAGE_REQUEST}${++reads}`, asked: 0, inFlight: [], early: new Map() }
  askAhead()
  if (reading.dates.length === 0) endRead()
}

function endRead(): void {
  reading = undefined
  const read = reads
  const loaded = () => {
    if (read === reads) useJournal().setLoaded(true)
  }
  if (opening) void opening.then(loaded)
  else loaded()
}

/** Asks for a page of the read; a page that cannot leave ends the read where it stands. */
function requestPage(date: string, from: number): boolean {
  if (!reading) return false
  if (send(READ_ACTION, { date, from, request: reading.request, ...(INFLATES ? { deflate: true } : {}) })) {
    reading.inFlight.push(date)
    return true
  }
  reading.dates.length = 0
  reading.asked = 0
  return false
}

/** Asks for the first pages of the day being read and of the days after it, up to `DAYS_AHEAD`. */
function askAhead(): void {
  while (reading && reading.asked < Math.min(reading.dates.length, DAYS_AHEAD + 1)) {
    if (!requestPage(reading.dates[reading.asked] as string, 0)) return
    reading.asked++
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
  // Told once a day: every append after it is refused the same way until the day ends.
  const now = Date.now()
  if (answer.error === DAY_FULL && !journal.isFull(now)) {
    journal.setFull(now)
    notify('warning', 'journal.full', { permanent: true })
  }
  if (typeof answer.request === 'string' && answer.request.startsWith(OPERATOR_REQUEST)) tellRefused(answer.error)
}

function onReadAnswer(value: unknown): void {
  const answer = (value ?? {}) as ReadAnswer
  if (!reading || answer.request !== reading.request) return
  // A refusal names no day: the order of the requests does.
  const date = reading.inFlight.shift()
  if (date === undefined || !reading.dates.includes(date)) return
  if (date !== reading.dates[0]) {
    reading.early.set(date, answer)
    return
  }
  takeAnswer(date, answer)
  // The days answered early, in their turn.
  for (let next = reading?.dates[0]; reading && next !== undefined && reading.early.has(next); next = reading?.dates[0]) {
    const early = reading.early.get(next) as ReadAnswer
    reading.early.delete(next)
    takeAnswer(next, early)
  }
}

/** Takes an answer for the day being read: asks for what comes next, then takes its events in. */
function takeAnswer(date: string, answer: ReadAnswer): void {
  if (!reading) return
  const { dates } = reading
  const read = answer.success === true && Array.isArray(answer.events)
  // The next page is asked for before this one's events are taken in: the backend reads it and
  // the socket carries it meanwhile. Answers come back in the order they were asked for.
  if (read && answer.more === true && typeof answer.next === 'number' && answer.date === date) {
    requestPage(date, answer.next)
  } else {
    // A day that cannot be read is passed over: the rest of the journal still counts.
    dates.shift()
    reading.asked = Math.max(0, reading.asked - 1)
    askAhead()
  }
  if (read) takeEvents(answer)
  if (reading && dates.length === 0) endRead()
}

function addStored(stored: unknown[]): void {
  const events: JournalEvent[] = []
  for (const value of stored) {
    const event = fromStored(value)
    if (event) events.push(event)
  }
  useJournal().addRead(events)
}

/** Takes a page's events in, after the compressed pages before it have been opened. */
function takeEvents(answer: ReadAnswer): void {
  if (typeof answer.deflated !== 'string' && opening === undefined) {
    addStored(answer.events as unknown[])
    return
  }
  const read = reads
  const step = (opening ?? Promise.resolve())
    .then(async () => {
      const stored = typeof answer.deflated === 'string' ? await inflated(answer.deflated) : (answer.events as unknown[])
      // A read begun since asks again for what this one held.
      if (read === reads) addStored(stored)
    })
    // A page that cannot be opened is passed over, as a day that cannot be read.
    .catch((error: unknown) => console.error('journal: a compressed page could not be opened', error))
  opening = step
  void step.then(() => {
    if (opening === step) opening = undefined
  })
}

/** The events of a compressed page: Base64, then a zlib stream of their text joined by commas. */
async function inflated(deflated: string): Promise<unknown[]> {
  const binary = atob(deflated)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  const text = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'))).text()
  const events: unknown = JSON.parse(`[${text}]`)
  return Array.isArray(events) ? events : []
}
