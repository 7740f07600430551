// The operator's clock buttons, and the start by itself, as journal appends. The clock
// changes when the append comes back, on every console at once.

import { useJournal } from '../../stores/journal'
import { useJournalChannel } from '../../stores/journalChannel'
import type { ClockOp, NewEvent } from './types'
import { gameOn } from './clock'
import { KIND_CLOCK, STAGE_SOLVED } from './types'

/** The event of a clock operation; a start carries the length it runs with. */
export function clockEvent(theme: string, op: ClockOp, gameLength: number, auto = false): NewEvent {
  if (op !== 'start') return { theme, kind: KIND_CLOCK, op }
  return auto ? { theme, kind: KIND_CLOCK, op, gameLength, auto: true } : { theme, kind: KIND_CLOCK, op, gameLength }
}

/** An operator's clock button; a refusal is told (see `appendForOperator`). */
export function clockAction(theme: string, op: ClockOp): boolean {
  return useJournalChannel().appendForOperator(clockEvent(theme, op, useJournal().settingsOf(theme).gameLength))
}

/** Starts the room's clock by itself, if the room asks for it and its clock stands. */
export function autoStart(theme: string): boolean {
  const journal = useJournal()
  if (!journal.settingsOf(theme).autoStart || journal.clockOf(theme).phase !== 'idle') return false
  return useJournalChannel().appendEvent(clockEvent(theme, 'start', journal.settingsOf(theme).gameLength, true))
}

/**
 * Ends the room's game as escaped when its final entry reports success. Every console sees the
 * report and appends the end; the clock takes the first and a second one changes nothing.
 */
export function finalEntryEscape(theme: string, gameId: unknown, stage: number): boolean {
  const journal = useJournal()
  const final = journal.settingsOf(theme).finalEntry
  if (final === null || String(gameId) !== final || stage !== STAGE_SOLVED || !gameOn(journal.clockOf(theme))) return false
  return useJournalChannel().appendEvent(clockEvent(theme, 'escape', 0))
}
