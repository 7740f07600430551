// A room's game clock, derived from its clock events alone, so that every console, a
// reload and a restart show the same time. Events are taken in journal order; an event
// that does not fit the state (a second start, a pause while paused) changes nothing, so
// two consoles pressing the same button at once agree too.
//
// A game ends escaped or failed: the clock stops and keeps its time until the reset. A
// resume takes the end back, as if it had not been (a mistaken click is not final); a
// second end changes nothing, so every console may report the room's final success.

import { DEFAULT_GAME_LENGTH_MS, KIND_CLOCK, MINUTE_MS, num, type ClockOp, type JournalEvent } from './types'

export type ClockPhase = 'idle' | 'running' | 'paused' | 'ended'

export type GameResult = 'escaped' | 'failed'

export interface ClockState {
  phase: ClockPhase
  /** the game length the start event carried, ms */
  length: number
  /** minutes added or taken by plus and minus, ms */
  adjust: number
  /** played time before the current run, ms (pauses excluded) */
  playedBefore: number
  /** ts of the start or resume of the current run (kept by an end that stopped it); undefined while paused or idle */
  runningSince?: number
  /** ts of the start of the current session; undefined while idle */
  startedAt?: number
  /** how the game ended, while ended */
  result?: GameResult
  /** ts of the end, while ended */
  endedAt?: number
}

export const IDLE_CLOCK: Readonly<ClockState> = Object.freeze({ phase: 'idle', length: DEFAULT_GAME_LENGTH_MS, adjust: 0, playedBefore: 0 })

/** The clock after one more event of its room (events of other kinds leave it as it is). */
export function applyClockEvent(state: ClockState, event: JournalEvent): ClockState {
  if (event.kind !== KIND_CLOCK) return state
  const ts = event.ts
  switch (event.op as ClockOp) {
    case 'start': {
      if (state.phase !== 'idle') return state
      const length = num(event.gameLength)
      return {
        phase: 'running',
        length: length !== undefined && length > 0 ? length : DEFAULT_GAME_LENGTH_MS,
        adjust: 0,
        playedBefore: 0,
        runningSince: ts,
        startedAt: ts,
      }
    }
    case 'pause':
      if (state.phase !== 'running') return state
      return { ...state, phase: 'paused', playedBefore: played(state, ts), runningSince: undefined }
    case 'resume':
      if (state.phase === 'ended') return resumed(state, ts)
      if (state.phase !== 'paused') return state
      return { ...state, phase: 'running', runningSince: ts }
    case 'escape':
    case 'fail':
      if (state.phase !== 'running' && state.phase !== 'paused') return state
      return { ...state, phase: 'ended', result: event.op === 'escape' ? 'escaped' : 'failed', endedAt: ts }
    case 'plus':
    case 'minus':
      if (state.phase !== 'running' && state.phase !== 'paused') return state
      return { ...state, adjust: state.adjust + (event.op === 'plus' ? MINUTE_MS : -MINUTE_MS) }
    case 'reset':
      if (state.phase === 'idle') return state
      return { ...IDLE_CLOCK }
    default:
      return state
  }
}

/** An ended clock taken back: a run the end stopped goes on as if never stopped, a pause resumes now. */
function resumed(state: ClockState, ts: number): ClockState {
  const { result: _, endedAt: __, ...rest } = state
  return { ...rest, phase: 'running', runningSince: state.runningSince ?? ts }
}

/** Played time at `now`, pauses excluded; an ended game's stands at its end. A clock that runs ahead of `now` (skew) counts 0. */
export function played(state: ClockState, now: number): number {
  if (state.runningSince === undefined) return state.playedBefore
  if (state.phase === 'ended') return state.playedBefore + Math.max(0, (state.endedAt ?? now) - state.runningSince)
  if (state.phase !== 'running') return state.playedBefore
  return state.playedBefore + Math.max(0, now - state.runningSince)
}

/** Time left at `now`: negative past zero (overtime). */
export function remaining(state: ClockState, now: number): number {
  if (state.phase === 'idle') return state.length
  return state.length + state.adjust - played(state, now)
}

/** Whole seconds as minutes:seconds (90:00 for a long game); overtime carries a leading '+'. */
export function formatClock(ms: number): string {
  const over = ms < 0
  // Count down by whole seconds: 59 999 ms left still reads 1:00 until a second is gone.
  const seconds = over ? Math.floor(-ms / 1000) : Math.ceil(ms / 1000)
  const body = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`
  return over ? `+${body}` : body
}

/** The operations the clock takes in its phase, for its buttons. */
export function allowedOps(phase: ClockPhase): ClockOp[] {
  switch (phase) {
    case 'idle':
      return ['start']
    case 'running':
      return ['pause', 'plus', 'minus', 'escape', 'fail', 'reset']
    case 'paused':
      return ['resume', 'plus', 'minus', 'escape', 'fail', 'reset']
    case 'ended':
      return ['resume', 'reset']
  }
}

/** Whether a game is on: started and not yet ended (what hints and the end apply to). */
export function gameOn(state: ClockState): boolean {
  return state.phase === 'running' || state.phase === 'paused'
}
