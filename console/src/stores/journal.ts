// The shop's journal as this console knows it: the events read back at start and every
// append any console made since, in journal order, one list per room beside the whole.
// Clocks, sessions and room settings are derived from them, never kept apart, so every
// console that holds the same events shows the same.
//
// The lists are held shallowly (a day may hold tens of thousands of frozen events) and a
// version counter tells the views that they changed.

import { defineStore } from 'pinia'
import { computed, ref, shallowRef, triggerRef } from 'vue'
import { deriveClock, IDLE_CLOCK, type ClockState } from '../utils/journal/clock'
import { deriveSessions, lastSessions, type Session } from '../utils/journal/sessions'
import { useRoomSettings } from './roomSettings'
import type { RoomSettings as StoredRoomSettings } from '../utils/roomSettings/shape'
import {
  latestSettings,
  newerSettings,
  type RoomSettings,
} from '../utils/journal/settings'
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

export const useJournal = defineStore('journal', () => {
  /** every event, oldest first */
  const events = shallowRef<JournalEvent[]>([])
  /** per room (group id text), oldest first */
  const byTheme = shallowRef(new Map<string, JournalEvent[]>())
  const version = ref(0)
  /** settings kept by the page, for rooms whose journal of the loaded days has none */
  const storedSettings = shallowRef(new Map<string, RoomSettings>())
  /** the read-back at start has ended (events of other consoles may still arrive) */
  const loaded = ref(false)
  /** appends are refused for the rest of the day (the day's file is full) */
  const full = ref(false)
  const now = ref(Date.now())
  let ticker: ReturnType<typeof setInterval> | undefined

  /** Inserts an event in order; an echo of another console's report is left out. */
  function insert(event: JournalEvent): boolean {
    const held = byTheme.value.get(event.theme)
    if (held && isEcho(held, event)) return false
    const list = events.value
    list.splice(insertionIndex(list, event.ts), 0, event)
    let room = byTheme.value.get(event.theme)
    if (!room) byTheme.value.set(event.theme, (room = []))
    room.splice(insertionIndex(room, event.ts), 0, event)
    return true
  }

  function changed(): void {
    triggerRef(events)
    triggerRef(byTheme)
    version.value++
  }

  /** Takes one event (an append answered to any console). Not an event: ignored. */
  function add(value: unknown): boolean {
    if (!isJournalEvent(value)) return false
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
    for (const e of batch) if (e.ts < minTs) minTs = e.ts
    // Only held events as new as the batch's oldest can repeat one of it.
    const held = new Set<string>()
    const list = events.value
    for (let i = insertionIndex(list, minTs - 1); i < list.length; i++) held.add(eventKey(list[i] as JournalEvent))
    let taken = 0
    if (held.size === 0 && (list.length === 0 || (list[list.length - 1] as JournalEvent).ts <= batch[0]!.ts) && isSorted(batch)) {
      // The usual read at start: every event new, already in order.
      for (const e of batch) {
        let room = byTheme.value.get(e.theme)
        if (!room) byTheme.value.set(e.theme, (room = []))
        if (isEcho(room, e)) continue
        Object.freeze(e)
        list.push(e)
        room.push(e)
        taken++
      }
    } else {
      for (const e of batch) {
        const key = eventKey(e)
        if (held.has(key)) continue
        held.add(key)
        if (insert(Object.freeze(e))) taken++
      }
    }
    if (taken > 0) changed()
    return taken
  }

  function isSorted(batch: readonly JournalEvent[]): boolean {
    for (let i = 1; i < batch.length; i++) if ((batch[i] as JournalEvent).ts < (batch[i - 1] as JournalEvent).ts) return false
    return true
  }

  function roomEvents(theme: string): readonly JournalEvent[] {
    void version.value
    return byTheme.value.get(theme) ?? []
  }

  const settings = computed(() => {
    void version.value
    const journaled = latestSettings(events.value.filter((e) => e.kind === KIND_SETTINGS))
    return newerSettings(storedSettings.value, journaled)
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

  // Clocks are read on every tick by every card and row: derived once per change of the journal.
  let clockCache = new Map<string, ClockState>()
  let clockVersion = -1
  let clockRooms: unknown
  function clockOf(theme: string): ClockState {
    const room = roomEvents(theme)
    // An idle clock shows its room's length: derived anew when the settings change too.
    const rooms = useRoomSettings().record
    if (clockVersion !== version.value || clockRooms !== rooms) {
      clockCache = new Map()
      clockVersion = version.value
      clockRooms = rooms
    }
    let clock = clockCache.get(theme)
    if (!clock) {
      clock = room.length === 0 ? { ...IDLE_CLOCK, length: settingsOf(theme).gameLength } : withDefaultLength(deriveClock(room), theme)
      clockCache.set(theme, clock)
    }
    return clock
  }

  // An idle clock shows the length its room would start with.
  function withDefaultLength(clock: ClockState, theme: string): ClockState {
    return clock.phase === 'idle' ? { ...clock, length: settingsOf(theme).gameLength } : clock
  }

  function sessionsOf(theme: string): Session[] {
    return deriveSessions(roomEvents(theme), settingsOf(theme))
  }

  function lastSessionsOf(theme: string): ReturnType<typeof lastSessions> {
    return lastSessions(sessionsOf(theme))
  }

  function setLoaded(value: boolean): void {
    loaded.value = value
  }
  function setFull(value: boolean): void {
    full.value = value
  }

  /** Starts the shared clock tick (idempotent); the clocks on screen follow `now`. */
  function startTicking(): void {
    if (ticker !== undefined) return
    ticker = setInterval(() => (now.value = Date.now()), CLOCK_TICK_MS)
  }
  function stopTicking(): void {
    if (ticker !== undefined) clearInterval(ticker)
    ticker = undefined
  }

  return {
    events,
    byTheme,
    version,
    loaded,
    full,
    now,
    add,
    addRead,
    roomEvents,
    settings,
    settingsOf,
    setStoredSettings,
    clockOf,
    sessionsOf,
    lastSessionsOf,
    setLoaded,
    setFull,
    startTicking,
    stopTicking,
  }
})

export type Journal = ReturnType<typeof useJournal>
