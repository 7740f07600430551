// The events a timeline shows: those of its list whose kind is shown. Events mostly come
// added at the end of the list, so the filtered rows are kept and only what was added since
// is looked at; anything else (another list, other kinds, a list reshaped) filters afresh.

import type { JournalEvent } from './types'

export interface ShownRows {
  /** the rows, oldest first (the same array, grown, while the list only grows at its end) */
  rows: readonly JournalEvent[]
  count: number
}

/**
 * A filter that remembers: call it with the list, the journal's count of reshaping changes
 * and the kinds shown; each call gives a new record, so a view sees the change.
 */
export function shownRowsOf(): (list: readonly JournalEvent[], reshaped: number, kinds: ReadonlySet<string>) => ShownRows {
  let source: readonly JournalEvent[] | undefined
  let shape = -1
  let shown: ReadonlySet<string> | undefined
  let seen = 0
  let rows: JournalEvent[] = []
  return (list, reshaped, kinds) => {
    if (list !== source || reshaped !== shape || kinds !== shown || list.length < seen) {
      source = list
      shape = reshaped
      shown = kinds
      seen = 0
      rows = []
    }
    for (; seen < list.length; seen++) {
      const event = list[seen] as JournalEvent
      if (kinds.has(event.kind)) rows.push(event)
    }
    return { rows, count: rows.length }
  }
}
