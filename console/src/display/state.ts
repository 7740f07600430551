// The state message a display receives, whole each time: its room's clock events since the
// last start, the current hint and count, and the room's display settings.

import { isJournalEvent, num, type JournalEvent } from '../utils/journal/types'

export type DisplayLanguage = 'zh' | 'en'

export interface DisplayState {
  clock: JournalEvent[]
  hint: { text: string; ts: number } | null
  hintCount: number
  language: DisplayLanguage
  /** the backend's clock when it sent the state, ms */
  now: number
  shopName: string
  showHintCount: boolean
}

/** The message read as a state; anything that is not one is null (and shown as nothing). */
export function parseDisplayState(text: string): DisplayState | null {
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (typeof value !== 'object' || value === null) return null
  const v = value as Record<string, unknown>
  const now = num(v.now)
  if (!Array.isArray(v.clock) || now === undefined) return null
  const hint = v.hint as Record<string, unknown> | null | undefined
  const hintText = typeof hint?.text === 'string' ? hint.text : ''
  return {
    clock: v.clock.filter(isJournalEvent),
    hint: hintText.trim() !== '' ? { text: hintText, ts: num(hint?.ts) ?? 0 } : null,
    hintCount: Math.max(0, Math.trunc(num(v.hintCount) ?? 0)),
    language: v.language === 'en' ? 'en' : 'zh',
    now,
    shopName: typeof v.shopName === 'string' ? v.shopName : '',
    showHintCount: v.showHintCount === true,
  }
}
