// Sessions: a room's clock from start to reset. Counted from the room's events between
// the two: puzzles solved (a game reported solved), hints sent (the room's `hint` events),
// hint stages reached (a game reported at one of the stages the shop marked as a hint for
// it), commands failed, and how the game ended (escaped, with its time, or failed).
//
// A room's events are taken one at a time into its tally (its clock, the open session and
// the last ended ones), so a new event costs one step, not a pass over the room's day, and
// events the console no longer holds still count in the tally they went into.

import { applyClockEvent, played, IDLE_CLOCK, type ClockState, type GameResult } from './clock'
import { dayName, daysBefore } from './days'
import { applyHintEvent, NO_HINTS, type HintState } from './hints'
import { isHint, type RoomSettings } from './settings'
import { KIND_CLOCK, KIND_COMMAND, KIND_HINT, KIND_STAGE, STAGE_SOLVED, type JournalEvent } from './types'

export interface Session {
  startedAt: number
  /** ts of the reset; undefined while the session runs */
  endedAt?: number
  /** played time, pauses excluded, ms; 0 while the session runs (its clock tells) */
  length: number
  gameLength: number
  solved: number
  /** reports of stages marked as a hint */
  hints: number
  /** hints sent that count (undone ones do not) */
  hintsSent: number
  failed: number
  /** how the game ended; undefined while on, or when reset without an end */
  result?: GameResult
  /** played time at the escape, ms */
  escapeTime?: number
}

/** A session as counted: the stages reached are kept, so hints follow the settings of the moment. */
export interface SessionTally extends Omit<Session, 'hints' | 'hintsSent'> {
  /** game id (as text) to stage to how often a report moved the game there */
  reached: Map<string, Map<number, number>>
  /** the hints sent in it */
  sent: HintState
}

/** The games of a room's day that ended with a result (by the day each started). */
export interface DayResults {
  escaped: number
  failed: number
  /** escape times added up, ms */
  escapeTime: number
}

/** What a room's events come to. */
export interface RoomTally {
  clock: ClockState
  /** the session under way, if the clock runs or stands paused */
  open?: SessionTally
  /** the newest ended sessions, oldest first, at most `SESSIONS_SHOWN` */
  ended: SessionTally[]
  /** local day (YYYYMMDD) to its results, the last `RESULT_DAYS` days of sessions ended */
  days: Map<string, DayResults>
}

/** How many sessions a room lists. */
export const SESSIONS_SHOWN = 20
/** How many days the escape rate and the average escape time look back, today included. */
export const RESULT_DAYS = 30

export function emptyTally(): RoomTally {
  return { clock: { ...IDLE_CLOCK }, ended: [], days: new Map() }
}

/** A tally that can go on counting without changing `tally` (ended sessions never change). */
export function copyTally(tally: RoomTally): RoomTally {
  const open = tally.open && { ...tally.open, reached: new Map([...tally.open.reached].map(([game, stages]) => [game, new Map(stages)])) }
  return { clock: tally.clock, open, ended: [...tally.ended], days: new Map([...tally.days].map(([day, results]) => [day, { ...results }])) }
}

/** Adds an ended session's result to its day; days older than the look-back go. */
function countResult(days: Map<string, DayResults>, session: SessionTally): void {
  if (session.result === undefined) return
  const day = dayName(session.startedAt)
  const results = days.get(day) ?? { escaped: 0, failed: 0, escapeTime: 0 }
  if (session.result === 'escaped') {
    results.escaped++
    results.escapeTime += session.escapeTime ?? 0
  } else {
    results.failed++
  }
  days.set(day, results)
  // A day of slack: the look-back is taken from the time it is read.
  const oldest = daysBefore(session.startedAt, RESULT_DAYS)
  for (const known of days.keys()) if (known < oldest) days.delete(known)
}

export interface Results {
  /** games that ended escaped or not */
  games: number
  /** escaped of those, 0 to 1; undefined with no game */
  rate?: number
  /** ms; undefined with no escape */
  averageEscape?: number
}

/** The room's results over the last `RESULT_DAYS` local days at `now`, the game under way included once ended. */
export function recentResults(tally: RoomTally, now: number): Results {
  const from = daysBefore(now, RESULT_DAYS - 1)
  let escaped = 0
  let failed = 0
  let escapeTime = 0
  const add = (r: DayResults) => {
    escaped += r.escaped
    failed += r.failed
    escapeTime += r.escapeTime
  }
  for (const [day, results] of tally.days) if (day >= from) add(results)
  const open = tally.open
  if (open?.result !== undefined && dayName(open.startedAt) >= from) {
    add({ escaped: open.result === 'escaped' ? 1 : 0, failed: open.result === 'failed' ? 1 : 0, escapeTime: open.escapeTime ?? 0 })
  }
  const games = escaped + failed
  return { games, rate: games > 0 ? escaped / games : undefined, averageEscape: escaped > 0 ? escapeTime / escaped : undefined }
}

/**
 * Takes one more event of the room (in journal order) into its tally. Events of a session
 * whose start the tally has not seen are not counted.
 */
export function tallyEvent(tally: RoomTally, event: JournalEvent): void {
  if (event.kind === KIND_CLOCK) {
    const before = tally.clock
    const next = applyClockEvent(before, event)
    if (before.phase === 'idle' && next.phase === 'running') {
      tally.open = { startedAt: event.ts, length: 0, gameLength: next.length, solved: 0, failed: 0, reached: new Map(), sent: NO_HINTS }
    } else if (tally.open && next.phase === 'ended' && before.phase !== 'ended') {
      tally.open.result = next.result
      tally.open.escapeTime = next.result === 'escaped' ? played(next, event.ts) : undefined
    } else if (tally.open && before.phase === 'ended' && next.phase === 'running') {
      tally.open.result = undefined
      tally.open.escapeTime = undefined
    } else if (tally.open && next.phase === 'idle' && before.phase !== 'idle') {
      tally.open.endedAt = event.ts
      tally.open.length = played(before, event.ts)
      tally.ended.push(tally.open)
      if (tally.ended.length > SESSIONS_SHOWN) tally.ended.shift()
      countResult(tally.days, tally.open)
      tally.open = undefined
    }
    tally.clock = next
    return
  }
  const open = tally.open
  if (!open) return
  if (event.kind === KIND_HINT) {
    open.sent = applyHintEvent(open.sent, event)
  } else if (event.kind === KIND_STAGE && event.to !== event.from) {
    if (event.to === STAGE_SOLVED) open.solved++
    if (typeof event.to === 'number') {
      const game = String(event.id)
      let stages = open.reached.get(game)
      if (!stages) open.reached.set(game, (stages = new Map()))
      stages.set(event.to, (stages.get(event.to) ?? 0) + 1)
    }
  } else if (event.kind === KIND_COMMAND && event.outcome === 'failed') {
    open.failed++
  }
}

/** The tally of `events` (in journal order), counted on from `tally`. */
export function tallyEvents(events: Iterable<JournalEvent>, tally: RoomTally = emptyTally()): RoomTally {
  for (const event of events) tallyEvent(tally, event)
  return tally
}

/** A counted session with its hints by the room's settings. */
export function sessionOf(tally: SessionTally, settings: Pick<RoomSettings, 'hintStages'>): Session {
  let hints = 0
  for (const [game, stages] of tally.reached) {
    for (const [stage, times] of stages) if (isHint(settings, game, stage)) hints += times
  }
  const { reached: _, sent, ...session } = tally
  return { ...session, hints, hintsSent: sent.sent.length }
}

/** The hints of the room's game under way; none while no session is open. */
export function roomHints(tally: RoomTally): HintState {
  return tally.open?.sent ?? NO_HINTS
}

/** The room's sessions held, oldest first; the last one may still run. */
export function roomSessions(tally: RoomTally, settings: Pick<RoomSettings, 'hintStages'>): Session[] {
  const all = tally.open ? [...tally.ended, tally.open] : tally.ended
  return all.map((s) => sessionOf(s, settings))
}

/** The newest `SESSIONS_SHOWN` ended sessions, newest first, and their average length (ms). */
export function lastSessions(tally: RoomTally, settings: Pick<RoomSettings, 'hintStages'>): { list: Session[]; average: number | undefined } {
  const list = tally.ended.map((s) => sessionOf(s, settings)).reverse()
  const average = list.length === 0 ? undefined : list.reduce((sum, s) => sum + s.length, 0) / list.length
  return { list, average }
}
