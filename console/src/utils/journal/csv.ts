// A day's journal as CSV for a spreadsheet: UTF-8 with a byte-order mark (without it a
// spreadsheet guesses a local code page and Chinese text breaks), CRLF line ends, every
// field quoted where it holds a separator, a quote or a line break.

import { textOf, type Language } from '../../i18n'
import { applyClockEvent, formatClock, IDLE_CLOCK, played, type ClockState, type GameResult } from './clock'
import { describeEvent, eventData, kindText, localStamp } from './describe'
import { KIND_CLOCK, type JournalEvent } from './types'

export const CSV_BOM = '\uFEFF'

/** One field as CSV. A text a spreadsheet would run as a formula is kept as text. */
export function csvField(value: string): string {
  let field = value
  if (/^[=+\-@\t\r]/.test(field)) field = `'${field}`
  return /[",\r\n]/.test(field) || field !== field.trim() ? `"${field.replace(/"/g, '""')}"` : field
}

export function csvRow(fields: readonly string[]): string {
  return fields.map(csvField).join(',') + '\r\n'
}

export interface GameEnd {
  result: GameResult
  /** played time at an escape, ms */
  escapeTime?: number
}

/** The clock events among `events` (oldest first) that ended a game, each with how, by its room's clock. */
export function gameEnds(events: Iterable<JournalEvent>): Map<JournalEvent, GameEnd> {
  const clocks = new Map<string, ClockState>()
  const ends = new Map<JournalEvent, GameEnd>()
  for (const event of events) {
    if (event.kind !== KIND_CLOCK) continue
    const before = clocks.get(event.theme) ?? IDLE_CLOCK
    const after = applyClockEvent(before, event)
    clocks.set(event.theme, after)
    if (after.phase !== 'ended' || before.phase === 'ended' || after.result === undefined) continue
    ends.set(event, after.result === 'escaped' ? { result: after.result, escapeTime: played(after, event.ts) } : { result: after.result })
  }
  return ends
}

const HEADER = ['csvTime', 'csvRoom', 'csvKind', 'csvEvent', 'csvData', 'csvResult', 'csvEscapeTime'] as const

/**
 * The events, oldest first, as CSV text (the mark included): time, room, kind, the event
 * in words, its own fields as JSON, and on a game's end its result and escape time.
 */
export function journalCsv(lang: Language, events: readonly JournalEvent[], roomName: (theme: string) => string, ends = gameEnds(events)): string {
  const header = csvRow(HEADER.map((name) => textOf(lang, `journal.${name}`)))
  const rows = events.map((event) => {
    const end = ends.get(event)
    const result = end ? textOf(lang, end.result === 'escaped' ? 'journal.escape' : 'journal.fail') : ''
    const escapeTime = end?.escapeTime === undefined ? '' : formatClock(end.escapeTime)
    return csvRow([localStamp(event.ts), roomName(event.theme), kindText(lang, event.kind), describeEvent(lang, event), eventData(event), result, escapeTime])
  })
  return CSV_BOM + header + rows.join('')
}

/** The bytes of the file: UTF-8, the mark first. */
export function csvBytes(csv: string): Uint8Array {
  return new TextEncoder().encode(csv)
}

/** File name of a day's export: journal-YYYYMMDD.csv. */
export function csvFileName(day: string): string {
  return `journal-${day}.csv`
}
