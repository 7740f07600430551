// An event in words, for the timeline and the CSV export.

import { textOf, type Language, type TextKey } from '../../i18n'
import type { CauseKind } from '../calls/causes'
import { REASON_TEXT } from '../calls/words'
import { fill } from '../fill'
import { KIND_ALARM, KIND_BOARD, KIND_CLOCK, KIND_COMMAND, KIND_CONFIG, KIND_HINT, KIND_SETTINGS, KIND_STAGE, MINUTE_MS, num, type JournalEvent } from './types'


const KIND_TEXT: Record<string, TextKey> = {
  [KIND_CLOCK]: 'journal.kindClock',
  [KIND_HINT]: 'journal.kindHint',
  [KIND_STAGE]: 'journal.kindStage',
  [KIND_COMMAND]: 'journal.kindCommand',
  [KIND_BOARD]: 'journal.kindBoard',
  [KIND_CONFIG]: 'journal.kindConfig',
  [KIND_SETTINGS]: 'journal.kindSettings',
  [KIND_ALARM]: 'calls.kind',
}

export function kindText(lang: Language, kind: string): string {
  const key = KIND_TEXT[kind]
  return key ? textOf(lang, key) : kind
}

const text = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '')

/** A stage by its label when it has one, else by its number. */
function stageText(label: unknown, stage: unknown): string {
  return text(label) || text(stage) || '–'
}

/** What a command asked for, in words. */
function commandWhat(lang: Language, event: JournalEvent): string {
  if (event.list === 'relayList') return textOf(lang, num(event.value) ? 'journal.relayOn' : 'journal.relayOff')
  if (event.list === 'musicList') return textOf(lang, 'journal.audioPlay')
  return stageText(event.label, event.value)
}

const CLOCK_TEXT: Record<string, TextKey> = {
  pause: 'journal.clockPause',
  resume: 'journal.clockResume',
  plus: 'journal.clockPlus',
  minus: 'journal.clockMinus',
  reset: 'journal.clockReset',
  escape: 'journal.clockEscape',
  fail: 'journal.clockFail',
}

const HINT_TEXT: Record<string, TextKey> = {
  clear: 'journal.hintCleared',
  undo: 'journal.hintUndone',
}

const ALARM_TEXT: Record<string, TextKey> = {
  raise: 'calls.raised',
  acknowledge: 'calls.acknowledgedEvent',
  end: 'calls.ended',
}

export function describeEvent(lang: Language, event: JournalEvent): string {
  const tx = (key: TextKey, values: Record<string, string | number> = {}) => fill(textOf(lang, key), values)
  switch (event.kind) {
    case KIND_CLOCK: {
      if (event.op === 'start') {
        const min = Math.round((num(event.gameLength) ?? 0) / MINUTE_MS)
        return tx(event.auto === true ? 'journal.clockAutoStart' : 'journal.clockStart', { min })
      }
      const key = CLOCK_TEXT[text(event.op)]
      return key ? tx(key) : text(event.op)
    }
    case KIND_HINT: {
      if (event.op === 'send') return tx('journal.hintSent', { text: text(event.text) })
      const key = HINT_TEXT[text(event.op)]
      return key ? tx(key) : text(event.op)
    }
    case KIND_STAGE:
      return tx('journal.stage', { name: text(event.name), from: stageText(event.fromLabel, event.from), to: stageText(event.toLabel, event.to) })
    case KIND_COMMAND:
      return tx(event.outcome === 'failed' ? 'journal.commandFailed' : 'journal.commandAcknowledged', {
        name: text(event.name),
        what: commandWhat(lang, event),
      })
    case KIND_BOARD:
      return tx(event.online === true ? 'journal.boardOnline' : 'journal.boardOffline', { serial: text(event.serial) || text(event.coreId) })
    case KIND_CONFIG:
      return tx(event.op === 'imported' ? 'journal.configImported' : 'journal.configSaved')
    case KIND_SETTINGS:
      return tx('journal.settingsSaved')
    case KIND_ALARM: {
      if (event.op === 'lost') return tx('calls.lost', { seconds: Math.round(((num(event.until) ?? 0) - (num(event.since) ?? 0)) / 1000) })
      const key = ALARM_TEXT[text(event.op)]
      const reason = REASON_TEXT[text(event.cause) as CauseKind] as TextKey | undefined
      const what = [reason ? textOf(lang, reason) : text(event.cause), text(event.subject)].filter((part) => part !== '').join(': ')
      return key ? tx(key, { what }) : text(event.op)
    }
    default:
      return event.kind
  }
}

/** Hints used of the room's budget: "提示 1/3". */
export function hintCountText(lang: Language, used: number, budget: number): string {
  return fill(textOf(lang, 'journal.hintCount'), { used, budget })
}

/** The event's own fields (all but ts, theme and kind) as compact JSON, keys sorted. */
export function eventData(event: JournalEvent): string {
  const own: Record<string, unknown> = {}
  for (const key of Object.keys(event).sort()) {
    if (key !== 'ts' && key !== 'theme' && key !== 'kind') own[key] = event[key]
  }
  return JSON.stringify(own)
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

/** Local wall time, hh:mm:ss. */
export function clockTime(ts: number): string {
  const d = new Date(ts)
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

/** Local date and time, YYYY-MM-DD hh:mm:ss.mmm (what a spreadsheet reads as a time). */
export function localStamp(ts: number): string {
  const d = new Date(ts)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${clockTime(ts)}.${pad(d.getMilliseconds(), 3)}`
}

/** How long ago, in the coarsest whole unit. */
export function relativeTime(lang: Language, ts: number, now: number): string {
  const s = Math.floor((now - ts) / 1000)
  if (s < 5) return textOf(lang, 'journal.justNow')
  if (s < 60) return fill(textOf(lang, 'journal.secondsAgo'), { n: s })
  if (s < 3600) return fill(textOf(lang, 'journal.minutesAgo'), { n: Math.floor(s / 60) })
  if (s < 86400) return fill(textOf(lang, 'journal.hoursAgo'), { n: Math.floor(s / 3600) })
  return fill(textOf(lang, 'journal.daysAgo'), { n: Math.floor(s / 86400) })
}
