// Calls: what the console raises for a cause, kept while the cause lasts. A cause that comes
// back within `REJOIN_MS` of its end joins the call still open (a flapping board is one call);
// past that the call is over and the same cause raises a new one.

import type { Cause } from './causes'

export const REJOIN_MS = 60_000

export interface Call {
  cause: Cause
  /** when this console first saw the cause */
  raisedAt: number
  /** when its cause went away; undefined while it calls */
  endedAt?: number
}

/**
 * The calls after the causes seen at `now`: a new cause raises a call, a known one keeps (or
 * rejoins) its call, a call whose cause is gone ends and is let go `REJOIN_MS` later.
 */
export function nextCalls(calls: ReadonlyMap<string, Call>, causes: readonly Cause[], now: number): Map<string, Call> {
  const next = new Map<string, Call>()
  for (const cause of causes) {
    const known = calls.get(cause.id)
    const rejoins = known !== undefined && (known.endedAt === undefined || now - known.endedAt < REJOIN_MS)
    next.set(cause.id, { cause, raisedAt: rejoins ? known.raisedAt : now })
  }
  for (const [id, call] of calls) {
    if (next.has(id)) continue
    const endedAt = call.endedAt ?? now
    if (now - endedAt < REJOIN_MS) next.set(id, { ...call, endedAt })
  }
  return next
}

/** Calls whose cause lasts. */
export function openCalls(calls: ReadonlyMap<string, Call>): Call[] {
  return [...calls.values()].filter((call) => call.endedAt === undefined)
}
