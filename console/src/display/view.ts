// What the display shows of its room at a moment: derived from the state message by the
// console's own clock rule, on the backend's clock (the local clock corrected by the offset).

import { applyClockEvent, formatClock, IDLE_CLOCK, played, remaining, type ClockState } from '../utils/journal/clock'
import type { DisplayState } from './state'
import { displayText } from './texts'

export type Scene = 'idle' | 'game' | 'timeUp' | 'escaped' | 'failed'

export interface Shown {
  scene: Scene
  /** the countdown, while a game is on */
  time: string
  /** a word about the game under the countdown, or its end in its place */
  status: string
  hint: string
  count: string
  /** the shop's name, while no game runs */
  shop: string
  /** in how many ms the shown time changes next; undefined while it stands */
  nextChange?: number
}

/** The room's clock from the events of its game. */
export function clockOf(state: DisplayState): ClockState {
  return state.clock.reduce(applyClockEvent, IDLE_CLOCK as ClockState)
}

export function shownAt(state: DisplayState, clock: ClockState, now: number): Shown {
  const lang = state.language
  const none: Shown = { scene: 'idle', time: '', status: '', hint: '', count: '', shop: state.shopName }
  if (clock.phase === 'idle') return none
  if (clock.phase === 'ended') {
    return clock.result === 'escaped'
      ? { ...none, scene: 'escaped', shop: '', status: displayText(lang, 'escapedIn', { time: formatClock(played(clock, now)) }) }
      : { ...none, scene: 'failed', shop: '', status: displayText(lang, 'failed') }
  }
  const left = remaining(clock, now)
  const count = state.showHintCount ? displayText(lang, 'hintCount', { count: state.hintCount }) : ''
  const game = { ...none, shop: '', hint: state.hint?.text ?? '', count }
  // Players see no overtime: the game master ends the game while the display says so.
  if (left <= 0) return { ...game, scene: 'timeUp', time: formatClock(0), status: displayText(lang, 'timeUp') }
  const running = clock.phase === 'running'
  // The shown seconds round up: the next one shows once the time left is a whole second less.
  const nextChange = running ? left - (Math.ceil(left / 1000) - 1) * 1000 : undefined
  return { ...game, scene: 'game', time: formatClock(left), status: running ? '' : displayText(lang, 'paused'), nextChange }
}

/**
 * Whether the state brings a hint newer than any seen (`newest`): the hint showing when the
 * page loads is not news, nor the earlier one an undo brings back; one sent while the display
 * was away is.
 */
export function chimes(newest: number | undefined, state: DisplayState): boolean {
  return newest !== undefined && state.hint !== null && state.hint.ts > newest
}
