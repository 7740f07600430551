// The console's end of the journal: appends go to the backend over the console channel, and
// every console takes every append's answer (answers are broadcast), so all of them hold the
// same journal. At start the last 30 days are read back, oldest first, page by page: the
// journal store holds the day before (a game that runs past midnight keeps its clock) and the
// day itself, and the older days go into each room's results as they pass.

import { defineStore } from 'pinia'
import { t, type TextKey } from '../i18n'
import { notify, type Notice } from '../utils/notify'
import type { Envelope } from '../utils/webSocket'
import { APPEND_ACTION, DAY_FULL, DAYS_AHEAD, fromStored, INFLATES, inflated, NOT_SENT, READ_ACTION, toAppend, type ReadAnswer, type ValueSender } from '../utils/journal/client'
import { daysToRead } from '../utils/journal/days'
import { RESULT_DAYS } from '../utils/journal/sessions'
import type { JournalEvent, NewEvent } from '../utils/journal/types'
import { useJournal } from './journal'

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

interface Reading {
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

export const useJournalChannel = defineStore('journalChannel', () => {
  // Answers reach every console: this page's reads carry its request text, and so do the
  // appends its operator asked for, so that a refusal is told to the one who pressed.
  const page = Math.random().toString(36).slice(2, 10)
  const pageRequest = `read-${page}-`
  const operatorRequest = `op-${page}-`
  /** Each read back has a request text of its own: answers still due to an earlier one are not its. */
  let reads = 0
  let operatorAppends = 0
  let send: ValueSender = () => false
  /** Compressed pages still being opened, in order: the events of later pages wait for them. */
  let opening: Promise<void> | undefined
  let reading: Reading | undefined
  /** the warning that the day's file is full, shown until an append of a later day is stored */
  let fullNotice: Notice | undefined

  /** Hands in how actions leave (the link client's `websocketSendValue`); once, at start. */
  function setSender(sender: ValueSender): void {
    send = sender
  }

  /** Appends an event; the journal takes it when the backend's answer comes back. */
  function appendEvent(event: NewEvent): boolean {
    if (useJournal().isFull(Date.now())) return false
    return send(APPEND_ACTION, toAppend(event))
  }

  /**
   * Appends an event the operator asked for (a clock button). One that cannot leave, or that
   * the backend refuses, is told with an error notice naming why; gives whether it was sent.
   */
  function appendForOperator(event: NewEvent): boolean {
    if (useJournal().isFull(Date.now())) {
      tellRefused(DAY_FULL)
      return false
    }
    if (!send(APPEND_ACTION, { ...toAppend(event), request: `${operatorRequest}${++operatorAppends}` })) {
      tellRefused(NOT_SENT)
      return false
    }
    return true
  }

  /** Reads back the last `RESULT_DAYS` days up to today, oldest first, each from its start. */
  function readJournal(now: number = Date.now()): void {
    useJournal().setLoaded(false)
    reading = { dates: daysToRead(now, RESULT_DAYS), request: `${pageRequest}${++reads}`, asked: 0, inFlight: [], early: new Map() }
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
  function onAnswer(envelope: Envelope): boolean {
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
      if (fullNotice && !journal.isFull(Date.now())) {
        fullNotice.close()
        fullNotice = undefined
      }
      return
    }
    // Told once a day: every append after it is refused the same way until the day ends.
    const now = Date.now()
    if (answer.error === DAY_FULL && !journal.isFull(now)) {
      journal.setFull(now)
      fullNotice?.close()
      fullNotice = notify('warning', 'journal.full', { permanent: true })
    }
    if (typeof answer.request === 'string' && answer.request.startsWith(operatorRequest)) tellRefused(answer.error)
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

  return { setSender, appendEvent, appendForOperator, readJournal, onAnswer }
})
