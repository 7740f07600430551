// The game master's hints as journal appends: the room's hints change when the append comes
// back, on every console at once (and on the room's display, which reads the same events).

import { useJournalChannel } from '../../stores/journalChannel'
import type { HintOp } from './hints'
import { KIND_HINT, type NewEvent } from './types'

/** The event of a hint operation; a send carries its text and the prepared hint it was, if any. */
export function hintEvent(theme: string, op: HintOp, text = '', prepared?: number): NewEvent {
  if (op !== 'send') return { theme, kind: KIND_HINT, op }
  return prepared === undefined ? { theme, kind: KIND_HINT, op, text } : { theme, kind: KIND_HINT, op, text, prepared }
}

/** An operator's hint button; a refusal is told (see `appendForOperator`). */
export function hintAction(theme: string, op: HintOp, text?: string, prepared?: number): boolean {
  return useJournalChannel().appendForOperator(hintEvent(theme, op, text, prepared))
}
