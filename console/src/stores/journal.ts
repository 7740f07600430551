// The shop's journal as this console knows it: the events read back at start and every
// append any console made since, in journal order, one list per room beside the whole.
// Clocks, sessions and room settings are derived from them, never kept apart, so every
// console that holds the same events shows the same.
//
// A console stays open for days, so it holds what its screens need and no more: the events
// of the day before and today (the timeline's days), and per room a tally of its events
// (clock, open session, last sessions, results per day of the last 30) and its latest settings. Events that leave the days
// held go into their room's tally first; a new event moves the tally one step.
//
// The lists are held shallowly (a day may hold tens of thousands of frozen events) and a
// version counter tells the views that they changed.

import { defineStore } from 'pinia'
import { computed, ref, shallowRef, triggerRef } from 'vue'
import { IDLE_CLOCK, type ClockState } from '../utils/journal/clock'
import { dayName, heldFrom } from '../utils/journal/days'
import { NO_HINTS, type HintState } from '../utils/journal/hints'
import { copyTally, emptyTally, lastSessions, recentResults, roomHints, roomSessions, tallyEvent, tallyEvents, type Results, type RoomTally, type Session } from '../utils/journal/sessions'
import { newerSettings, readSettings, type RoomSettings } from '../utils/journal/settings'
import { useRoomSettings } from './roomSettings'
import type { RoomSettings as StoredRoomSettings } from '../utils/roomSettings/shape'
import { isEcho } from '../utils/journal/echo'
import { KIND_SETTINGS, isJournalEvent, type JournalEvent } from '../utils/journal/types'

/** Tick of the clocks on screen. */
export const CLOCK_TICK_MS = 250

/** Identity of an event: its fields, keys sorted (the backend stores them so). */
export function eventKey(event: JournalEvent): string {
  return JSON.stringify(event, Object.keys(event).sort())
}

/** Index at which `event` goes into the ts-ordered `list` (after every event of the same ts). */
function insertionIndex(list: readonly JournalEvent[], ts: number): number {
  let lo = 0
  let hi = list.length
  // Appends come newest last: look at the end first.
  if (hi === 0 || (list[hi - 1] as JournalEvent).ts <= ts) return hi
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if ((list[mid] as JournalEvent).ts <= ts) lo = mid + 1
    else hi = mid
  }
  return lo
}

function isSorted(batch: readonly JournalEvent[]): boolean {
  for (let i = 1; i < batch.length; i++) if ((batch[i] as JournalEvent).ts < (batch[i - 1] as JournalEvent).ts) return false
  return true
}

/** A room's tallies: of the events no longer held, and of those and the held ones. */
interface Tallies {
  dropped: RoomTally
  all: RoomTally
}

export const useJournal = defineStore('journal', () => {
  /** every event held, oldest first */
  const events = shallowRef<JournalEvent[]>([])
  /** per room (group id text), oldest first */
  const byTheme = shallowRef(new Map<string, JournalEvent[]>())
  const version = ref(0)
  /** counts the changes that were more than events added at the end (the views filter afresh) */
  const reshaped = ref(0)
  const tallies = new Map<string, Tallies>()
  /** per room, its newest `settings` event, held or not */
  const journaledSettings = new Map<string, RoomSettings>()
  const settingsVersion = ref(0)
  /** settings kept by the page, for rooms whose journal of the loaded days has none */
  const storedSettings = shallowRef(new Map<string, RoomSettings>())
  /** the read-back at start has ended (events of other consoles may still arrive) */
  const loaded = ref(false)
  /** the day (YYYYMMDD) whose file the backend reported full; appends are refused that day only */
  const fullDay = ref<string>()
  const now = ref(Date.now())
  /** events older than this are not held */
  let keepFrom = -Infinity
  let ticker: ReturnType<typeof setInterval> | undefined

  function talliesOf(theme: string): Tallies {
    let room = tallies.get(theme)
    if (!room) tallies.set(theme, (room = { dropped: emptyTally(), all: emptyTally() }))
    return room
  }

  function roomList(theme: string): JournalEvent[] {
    let room = byTheme.value.get(theme)
    if (!room) byTheme.value.set(theme, (room = []))
    return room
  }

  function takeSettings(event: JournalEvent): void {
    if (event.kind !== KIND_SETTINGS) return
    const known = journaledSettings.get(event.theme)
    if (known && event.ts < known.ts) return
    journaledSettings.set(event.theme, readSettings(event))
    settingsVersion.value++
  }

  /** Counts the room's tally again: the events no longer held, then those held. */
  function recount(theme: string): void {
    const tally = talliesOf(theme)
    tally.all = tallyEvents(byTheme.value.get(theme) ?? [], copyTally(tally.dropped))
  }

  /**
   * Inserts an event in order; an echo of another console's report, or an event of a day not
   * held, is left out. An event before later ones of its room has the room counted again, at
   * once or, given `late`, once for a whole batch (the batch's rooms are added to it).
   */
  function insert(event: JournalEvent, late?: Set<string>): boolean {
    if (event.ts < keepFrom) return false
    const room = roomList(event.theme)
    if (isEcho(room, event)) return false
    const list = events.value
    const at = insertionIndex(list, event.ts)
    list.splice(at, 0, event)
    const roomAt = insertionIndex(room, event.ts)
    room.splice(roomAt, 0, event)
    // A room already to be counted again takes this event then, with the rest of the batch.
    if (!late?.has(event.theme)) {
      if (roomAt === room.length - 1) tallyEvent(talliesOf(event.theme).all, event)
      else if (late) late.add(event.theme)
      else recount(event.theme)
    }
    if (at !== list.length - 1) reshaped.value++
    takeSettings(event)
    return true
  }

  /** Lets go of the events before the day before `ts`, once a day; their rooms' tallies keep them. */
  function keepDaysOf(ts: number): void {
    const from = heldFrom(ts)
    if (from <= keepFrom) return
    keepFrom = from
    const list = events.value
    const cut = insertionIndex(list, from - 1)
    if (cut === 0) return
    list.splice(0, cut)
    for (const [theme, room] of byTheme.value) {
      const roomCut = insertionIndex(room, from - 1)
      const tally = talliesOf(theme)
      for (let i = 0; i < roomCut; i++) tallyEvent(tally.dropped, room[i] as JournalEvent)
      room.splice(0, roomCut)
      if (room.length === 0) byTheme.value.delete(theme)
    }
    reshaped.value++
    changed()
  }

  function changed(): void {
    triggerRef(events)
    triggerRef(byTheme)
    version.value++
  }

  /** Takes one event (an append answered to any console). Not an event: ignored. */
  function add(value: unknown): boolean {
    if (!isJournalEvent(value)) return false
    keepDaysOf(value.ts)
    if (!insert(Object.freeze(value))) return false
    changed()
    return true
  }

  /**
   * Takes a batch read back (one page), skipping events already held: a read that crosses
   * appends answered meanwhile gives some of them twice.
   */
  function addRead(values: readonly unknown[]): number {
    const batch = values.filter(isJournalEvent)
    if (batch.length === 0) return 0
    let minTs = Infinity
    let maxTs = -Infinity
    for (const e of batch) {
      if (e.ts < minTs) minTs = e.ts
      if (e.ts > maxTs) maxTs = e.ts
    }
    keepDaysOf(maxTs)
    // Only held events as new as the batch's oldest can repeat one of it, and only events of
    // the batch as old as the oldest of those can be a repeat.
    const held = new Set<string>()
    const list = events.value
    const firstHeld = insertionIndex(list, minTs - 1)
    const repeatFrom = firstHeld < list.length ? (list[firstHeld] as JournalEvent).ts : Infinity
    for (let i = firstHeld; i < list.length; i++) held.add(eventKey(list[i] as JournalEvent))
    let taken = 0
    if (held.size === 0 && (list.length === 0 || (list[list.length - 1] as JournalEvent).ts <= batch[0]!.ts) && isSorted(batch)) {
      // The usual read at start: every event new, already in order.
      for (const e of batch) {
        if (e.ts < keepFrom) continue
        const room = roomList(e.theme)
        if (isEcho(room, e)) continue
        Object.freeze(e)
        list.push(e)
        room.push(e)
        tallyEvent(talliesOf(e.theme).all, e)
        takeSettings(e)
        taken++
      }
    } else {
      const late = new Set<string>()
      for (const e of batch) {
        if (e.ts >= repeatFrom) {
          const key = eventKey(e)
          if (held.has(key)) continue
          held.add(key)
        }
        if (insert(Object.freeze(e), late)) taken++
      }
      for (const theme of late) recount(theme)
    }
    if (taken > 0) changed()
    return taken
  }

  function roomEvents(theme: string): readonly JournalEvent[] {
    void version.value
    return byTheme.value.get(theme) ?? []
  }

  const settings = computed(() => {
    void settingsVersion.value
    return newerSettings(storedSettings.value, journaledSettings)
  })

  /** A room's settings: the backend's (the journal's `settings` events only seed them). */
  function settingsOf(theme: string): Readonly<StoredRoomSettings> {
    return useRoomSettings().settingsOf(theme)
  }

  function setStoredSettings(rooms: Map<string, RoomSettings>): void {
    storedSettings.value = rooms
    // An idle clock shows its room's length: derived anew.
    version.value++
  }

  function roomTally(theme: string): RoomTally | undefined {
    void version.value
    return tallies.get(theme)?.all
  }

  // An idle clock with its room's length, the same object while it reads the same: the room's
  // other events leave a clock as it is, and who follows it is not redrawn by them.
  const idleClocks = new Map<string, ClockState>()
  /**
   * The room's clock; an idle one shows the length its room would start with. A getter, not
   * an action: every clock on screen reads it again at each event.
   */
  const clockOf = computed(() => (theme: string): ClockState => {
    const clock = roomTally(theme)?.clock ?? IDLE_CLOCK
    if (clock.phase !== 'idle') return clock
    const shown = { ...clock, length: settingsOf(theme).gameLength }
    const held = idleClocks.get(theme)
    if (held && sameFields(held, shown)) return held
    idleClocks.set(theme, shown)
    return shown
  })

  /** The hints of the room's game under way. */
  function hintsOf(theme: string): HintState {
    const tally = roomTally(theme)
    return tally ? roomHints(tally) : NO_HINTS
  }

  /** The room's sessions held (its open one and the last ended ones), oldest first. */
  function sessionsOf(theme: string): Session[] {
    const tally = roomTally(theme)
    return tally ? roomSessions(tally, settingsOf(theme)) : []
  }

  /** The room's escape rate and average escape time over the last 30 days. */
  function resultsOf(theme: string): Results {
    return recentResults(roomTally(theme) ?? emptyTally(), now.value)
  }

  function lastSessionsOf(theme: string): ReturnType<typeof lastSessions> {
    return lastSessions(roomTally(theme) ?? emptyTally(), settingsOf(theme))
  }

  function setLoaded(value: boolean): void {
    loaded.value = value
  }

  /** The backend reported the day of `ts` full. */
  function setFull(ts: number): void {
    fullDay.value = dayName(ts)
  }

  /** Whether appends are refused at `ts` (its day's file is full). */
  function isFull(ts: number): boolean {
    return fullDay.value === dayName(ts)
  }

  /** Starts the shared clock tick (idempotent); the clocks on screen follow `now`. */
  function startTicking(): void {
    if (ticker !== undefined) return
    ticker = setInterval(() => {
      now.value = Date.now()
      keepDaysOf(now.value)
    }, CLOCK_TICK_MS)
  }
  function stopTicking(): void {
    if (ticker !== undefined) clearInterval(ticker)
    ticker = undefined
  }

  return {
    events,
    byTheme,
    version,
    reshaped,
    loaded,
    fullDay,
    now,
    add,
    addRead,
    roomEvents,
    settings,
    settingsOf,
    setStoredSettings,
    clockOf,
    hintsOf,
    sessionsOf,
    lastSessionsOf,
    resultsOf,
    setLoaded,
    setFull,
    isFull,
    startTicking,
    stopTicking,
  }
})

export type Journal = ReturnType<typeof useJournal>

function sameFields(a: object, b: object): boolean {
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key as keyof typeof a], b[key as keyof typeof b]))
}
