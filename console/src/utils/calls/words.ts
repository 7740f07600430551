// A call in the operator's words: what and where ("指令失败: 出口门 (法老之墓)").

import { t, type TextKey } from '../../i18n'
import type { Cause, CauseKind } from './causes'

export const REASON_TEXT: Record<CauseKind, TextKey> = {
  board: 'calls.board',
  command: 'calls.command',
  warning: 'calls.warning',
  end: 'calls.end',
  idle: 'calls.idle',
  channel: 'calls.channel',
}

export function reasonText(kind: CauseKind): string {
  return t(REASON_TEXT[kind])
}

export function callText(cause: Pick<Cause, 'kind' | 'room' | 'subject'>): string {
  const reason = reasonText(cause.kind)
  const where = cause.room === '' ? '' : ` (${cause.room})`
  return cause.subject ? `${reason}: ${cause.subject}${where}` : `${reason}${where}`
}
