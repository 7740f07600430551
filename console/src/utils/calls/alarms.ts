// Calls in the journal: kind `alarm`, the call's cause id, and what happened to it (raised,
// acknowledged, ended; a channel loss once back, with its start). Every console that sees a
// cause appends its raise unless the journal already holds the call open; two that append at
// once are one event for all (see `isEcho`). Acknowledged is what the journal says, so 确认 on
// one console holds on every console.

import { KIND_ALARM, type JournalEvent, type NewEvent } from '../journal/types'
import type { Cause } from './causes'

export type AlarmOp = 'raise' | 'acknowledge' | 'end' | 'lost'

export function alarmEvent(cause: Cause, op: AlarmOp, fields: Record<string, unknown> = {}): NewEvent {
  const event: NewEvent = { theme: cause.theme, kind: KIND_ALARM, id: cause.id, op, cause: cause.kind, ...fields }
  if (cause.subject) event.subject = cause.subject
  return event
}

/** The newest alarm op the room's events hold for a call, if any. */
export function latestAlarm(events: readonly JournalEvent[], id: string): AlarmOp | undefined {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i] as JournalEvent
    if (e.kind === KIND_ALARM && e.id === id && e.op !== 'lost') return e.op as AlarmOp
  }
  return undefined
}

/** Whether the journal holds the call open (raised, maybe acknowledged, not ended). */
export function journaledOpen(op: AlarmOp | undefined): boolean {
  return op === 'raise' || op === 'acknowledge'
}
