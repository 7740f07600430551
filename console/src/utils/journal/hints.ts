// The hints of a game, derived from the room's `hint` events alone, as its clock is: sent
// hints count against the room's budget, a clear takes the hint off the room's screen, an
// undo takes the last sent hint back (it no longer counts; the one before is current again).

import { KIND_HINT, type JournalEvent } from './types'

export const HINT_OPS = ['send', 'clear', 'undo'] as const
export type HintOp = (typeof HINT_OPS)[number]

export interface SentHint {
  ts: number
  text: string
  /** the index of the prepared hint it was, in the room's settings of the moment */
  prepared?: number
}

export interface HintState {
  /** the hints sent that count, oldest first */
  sent: readonly SentHint[]
  /** whether the last one still shows (a clear hides it until the next send or undo) */
  shown: boolean
}

export const NO_HINTS: Readonly<HintState> = Object.freeze({ sent: Object.freeze([]) as readonly SentHint[], shown: false })

/** The hints after one more event of the game (events of other kinds leave them as they are). */
export function applyHintEvent(state: HintState, event: JournalEvent): HintState {
  if (event.kind !== KIND_HINT) return state
  switch (event.op as HintOp) {
    case 'send': {
      if (typeof event.text !== 'string' || event.text.trim() === '') return state
      const hint: SentHint = { ts: event.ts, text: event.text }
      if (Number.isInteger(event.prepared) && (event.prepared as number) >= 0) hint.prepared = event.prepared as number
      return { sent: [...state.sent, hint], shown: true }
    }
    case 'clear':
      return state.shown ? { ...state, shown: false } : state
    case 'undo':
      if (state.sent.length === 0) return state
      return { sent: state.sent.slice(0, -1), shown: state.sent.length > 1 }
    default:
      return state
  }
}

/** The hint the room shows now, if any. */
export function currentHint(state: HintState): SentHint | undefined {
  return state.shown ? state.sent[state.sent.length - 1] : undefined
}

/** Whether one more hint passes the budget (sending then asks first). */
export function pastBudget(state: HintState, budget: number): boolean {
  return state.sent.length >= budget
}

export interface PreparedChoice {
  /** its place in the room's list (what a send records as `prepared`) */
  index: number
  game: string
  text: string
  /** its game is solved already */
  solved: boolean
}

/** The room's prepared hints as offered: those of games not yet solved (and the whole room's) first, each group in the room's order. */
export function preparedChoices(hints: readonly { game: string; text: string }[], solvedGames: ReadonlySet<string>): PreparedChoice[] {
  const choices = hints.map((hint, index) => ({ index, game: hint.game, text: hint.text, solved: hint.game !== '' && solvedGames.has(hint.game) }))
  return [...choices.filter((c) => !c.solved), ...choices.filter((c) => c.solved)]
}
