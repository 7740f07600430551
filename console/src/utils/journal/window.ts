// The rows a virtualised list draws: only those in view, and a few either side, so that a
// day of tens of thousands of events scrolls as lightly as a page of them.

export interface RowWindow {
  /** index of the first row drawn */
  first: number
  /** index past the last row drawn */
  last: number
  /** px above the first row drawn */
  offset: number
  /** px of the whole list */
  height: number
}

export function rowWindow(count: number, rowHeight: number, scrollTop: number, viewHeight: number, overscan = 8): RowWindow {
  const height = count * rowHeight
  if (count === 0 || rowHeight <= 0) return { first: 0, last: 0, offset: 0, height: 0 }
  const top = Math.min(Math.max(0, scrollTop), Math.max(0, height - viewHeight))
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan)
  const last = Math.min(count, Math.ceil((top + Math.max(0, viewHeight)) / rowHeight) + overscan)
  return { first, last, offset: first * rowHeight, height }
}
