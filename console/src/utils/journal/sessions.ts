// Sessions: a room's clock from start to reset. Counted from the room's events between
// the two: puzzles solved (a game reported solved), hints given (a game reported at one of
// the stages the shop marked as a hint for it), commands failed.

import { applyClockEvent, played, IDLE_CLOCK, type ClockState } from './clock'
import { isHint, type RoomSettings } from './settings'
import { KIND_CLOCK, KIND_COMMAND, KIND_STAGE, STAGE_SOLVED, type JournalEvent } from './types'

export interface Session {
  startedAt: number
  /** ts of the reset; undefined while the session runs */
  endedAt?: number
  /** played time, pauses excluded, ms; 0 while the session runs (its clock tells) */
  length: number
  gameLength: number
  solved: number
  hints: number
  failed: number
}

/** How many sessions a room lists. */
export const SESSIONS_SHOWN = 20

/**
 * Every session of one room's events (in journal order), oldest first; the last one may
 * still run. Events of a session whose start is not among them are not counted.
 */
export function deriveSessions(events: Iterable<JournalEvent>, settings: Pick<RoomSettings, 'hintStages'>): Session[] {
  const sessions: Session[] = []
  let clock: ClockState = { ...IDLE_CLOCK }
  let open: Session | undefined
  for (const event of events) {
    if (event.kind === KIND_CLOCK) {
      const next = applyClockEvent(clock, event)
      if (clock.phase === 'idle' && next.phase === 'running') {
        open = { startedAt: event.ts, length: 0, gameLength: next.length, solved: 0, hints: 0, failed: 0 }
        sessions.push(open)
      } else if (open && next.phase === 'idle' && clock.phase !== 'idle') {
        open.endedAt = event.ts
        open.length = played(clock, event.ts)
        open = undefined
      }
      clock = next
      continue
    }
    if (!open) continue
    if (event.kind === KIND_STAGE && event.to !== event.from) {
      if (event.to === STAGE_SOLVED) open.solved++
      if (isHint(settings, event.id, event.to)) open.hints++
    } else if (event.kind === KIND_COMMAND && event.outcome === 'failed') {
      open.failed++
    }
  }
  return sessions
}

/** The newest `SESSIONS_SHOWN` ended sessions, newest first, and their average length (ms). */
export function lastSessions(sessions: readonly Session[]): { list: Session[]; average: number | undefined } {
  const list = sessions.filter((s) => s.endedAt !== undefined).slice(-SESSIONS_SHOWN).reverse()
  const average = list.length === 0 ? undefined : list.reduce((sum, s) => sum + s.length, 0) / list.length
  return { list, average }
}
