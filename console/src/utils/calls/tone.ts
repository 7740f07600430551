// When the calls sound: a call not yet acknowledged sounds when it is raised and again every
// `TONE_REPEAT_MS` until acknowledged or ended. The calls due at one moment share one tone,
// a fault's when any of them is a fault. Muting holds until the next morning.

import { isFault, type CauseKind } from './causes'

export const TONE_REPEAT_MS = 60_000
/** A mute ends by itself at this local hour, so a console muted overnight calls again. */
export const MORNING_HOUR = 6

export type ToneKind = 'fault' | 'time'

export interface SoundingCall {
  cause: { id: string; kind: CauseKind }
  acknowledged: boolean
}

/** The open calls that sound at `now`, given when each last sounded (by cause id). */
export function dueCalls<C extends SoundingCall>(open: readonly C[], sounded: ReadonlyMap<string, number>, now: number): C[] {
  return open.filter((call) => {
    if (call.acknowledged) return false
    const last = sounded.get(call.cause.id)
    return last === undefined || now - last >= TONE_REPEAT_MS
  })
}

export function toneOf(calls: readonly SoundingCall[]): ToneKind {
  return calls.some((call) => isFault(call.cause.kind)) ? 'fault' : 'time'
}

/** The first `MORNING_HOUR` o'clock, local time, after `now`. */
export function nextMorning(now: number): number {
  const morning = new Date(now)
  morning.setHours(MORNING_HOUR, 0, 0, 0)
  if (morning.getTime() <= now) morning.setDate(morning.getDate() + 1)
  return morning.getTime()
}
