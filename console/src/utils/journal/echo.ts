// Every console of the shop sees the same board reports and journals them, so a report may
// stand in the journal once per console. The second of two is an echo: the room's latest
// event of the same board (or entry), within a few seconds, already says the same. Every
// console holds the same events in the same order, so all of them drop the same ones. A call's
// raise, acknowledgement or end appended by two consoles at once is one too.

import { KIND_ALARM, KIND_BOARD, KIND_STAGE, type JournalEvent } from './types'

export const ECHO_MS = 3_000

function sameSubject(a: JournalEvent, b: JournalEvent): boolean {
  if (a.kind !== b.kind) return false
  if (a.kind === KIND_STAGE) return a.id === b.id && (a.list ?? 'gameList') === (b.list ?? 'gameList')
  if (a.kind === KIND_BOARD) return a.coreId === b.coreId
  if (a.kind === KIND_ALARM) return a.id === b.id
  return false
}

/** Whether `event` repeats what `room` (its room's events, ts order) holds just before it. */
export function isEcho(room: readonly JournalEvent[], event: JournalEvent): boolean {
  if (event.kind !== KIND_STAGE && event.kind !== KIND_BOARD && event.kind !== KIND_ALARM) return false
  for (let i = room.length - 1; i >= 0; i--) {
    const e = room[i] as JournalEvent
    if (e.ts > event.ts) continue
    if (e.ts < event.ts - ECHO_MS) return false
    if (!sameSubject(e, event)) continue
    if (event.kind === KIND_ALARM) return e.op === event.op
    return event.kind === KIND_STAGE ? e.to === event.to : e.online === event.online
  }
  return false
}
