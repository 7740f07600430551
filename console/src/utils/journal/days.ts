// Local days, as the backend names its day files; the console holds the day before and today.

/** Local date of `ts` as the backend names its day files: YYYYMMDD. */
export function dayName(ts: number): string {
  const d = new Date(ts)
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`
}

/** The local date `days` days before that of `ts`. */
export function daysBefore(ts: number, days: number): string {
  const d = new Date(ts)
  // Noon: a day that starts or ends with a clock change is still the day before.
  return dayName(new Date(d.getFullYear(), d.getMonth(), d.getDate() - days, 12).getTime())
}

/** The `count` local days up to that of `ts` (the day before and its own by default), oldest first. */
export function daysToRead(ts: number, count = 2): string[] {
  return Array.from({ length: count }, (_, i) => daysBefore(ts, count - 1 - i))
}

/** Local midnight that opens the day before `ts`: the oldest time the console holds events of. */
export function heldFrom(ts: number): number {
  const d = new Date(ts)
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1).getTime()
}
