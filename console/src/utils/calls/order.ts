// The overview's order: rooms with calls not yet acknowledged first, the oldest call first;
// then rooms with an acknowledged fault; then the menu's order.

import { isFault } from './causes'
import type { Call } from './calls'

export interface RoomCall extends Call {
  acknowledged: boolean
}

/** The rank of a room by its open calls: [group, time]; lower goes first. */
function rank(calls: readonly RoomCall[]): [number, number] {
  const waiting = calls.filter((call) => !call.acknowledged)
  if (waiting.length > 0) return [0, Math.min(...waiting.map((call) => call.raisedAt))]
  return calls.some((call) => isFault(call.cause.kind)) ? [1, 0] : [2, 0]
}

/** The rooms' indices in the order their cards show; `callsOf` gives a room's open calls. */
export function cardOrder(count: number, callsOf: (index: number) => readonly RoomCall[]): number[] {
  const ranks = Array.from({ length: count }, (_, index) => rank(callsOf(index)))
  return ranks
    .map((_, index) => index)
    .sort((a, b) => {
      const [ga, ta] = ranks[a] as [number, number]
      const [gb, tb] = ranks[b] as [number, number]
      return ga - gb || ta - tb || a - b
    })
}
