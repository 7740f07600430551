// A day's journal as CSV for a spreadsheet: UTF-8 with a byte-order mark (without it a
// spreadsheet guesses a local code page and Chinese text breaks), CRLF line ends, every
// field quoted where it holds a separator, a quote or a line break.

import { textOf, type Language } from '../../i18n'
import { describeEvent, eventData, kindText, localStamp } from './describe'
import type { JournalEvent } from './types'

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

/**
 * The events, oldest first, as CSV text (the mark included): time, room, kind, the event
 * in words, and its own fields as JSON.
 */
export function journalCsv(lang: Language, events: readonly JournalEvent[], roomName: (theme: string) => string): string {
  const header = csvRow(['csvTime', 'csvRoom', 'csvKind', 'csvEvent', 'csvData'].map((name) => textOf(lang, `journal.${name}` as 'journal.csvTime')))
  const rows = events.map((event) => csvRow([localStamp(event.ts), roomName(event.theme), kindText(lang, event.kind), describeEvent(lang, event), eventData(event)]))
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
