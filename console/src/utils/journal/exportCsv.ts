// The CSV download of a day's journal, from the events this console holds.

import { language } from '../../i18n'
import { useJournal } from '../../stores/journal'
import { dayName } from './days'
import { csvBytes, csvFileName, gameEnds, journalCsv } from './csv'
import { roomName } from './rooms'

/** The events of a local day (YYYYMMDD), oldest first, as the file's bytes. */
export function dayCsv(day: string): Uint8Array {
  const held = useJournal().events
  // The clocks run through every event held: a game started the day before ends today.
  const ends = gameEnds(held)
  const events = held.filter((event) => dayName(event.ts) === day)
  return csvBytes(journalCsv(language, events, roomName, ends))
}

/** Hands the day's file to the browser as a download. */
export function downloadDayCsv(day: string = dayName(Date.now())): void {
  const blob = new Blob([dayCsv(day)], { type: 'text/csv;charset=utf-8' })
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = csvFileName(day)
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), 10_000)
}
