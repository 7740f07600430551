// The calls' tones, made here with Web Audio: one oscillator a tone, shaped by a gain
// envelope. A fault beeps three times on two pitches; time rings two falling notes.

import type { ToneKind } from './tone'

interface Note {
  /** seconds from the tone's start */
  at: number
  frequency: number
  length: number
}

const TONES: Record<ToneKind, { type: OscillatorType; peak: number; notes: Note[] }> = {
  fault: {
    type: 'square',
    peak: 0.25,
    notes: [
      { at: 0, frequency: 880, length: 0.15 },
      { at: 0.22, frequency: 660, length: 0.15 },
      { at: 0.44, frequency: 880, length: 0.15 },
    ],
  },
  time: {
    type: 'sine',
    peak: 0.7,
    notes: [
      { at: 0, frequency: 784, length: 0.45 },
      { at: 0.5, frequency: 587, length: 0.8 },
    ],
  },
}
const ATTACK_S = 0.01
/** The quietest level an exponential ramp can reach (it cannot reach zero). */
const FLOOR = 0.0001

export type PlayResult = 'played' | 'blocked' | 'unavailable'

let context: AudioContext | undefined
const stateListeners: ((running: boolean) => void)[] = []

function audio(): AudioContext | undefined {
  if (context) return context
  if (typeof globalThis.AudioContext !== 'function') return undefined
  try {
    context = new AudioContext()
  } catch (error) {
    console.error('sound:', (error as Error).message)
    return undefined
  }
  const ctx = context
  ctx.onstatechange = () => stateListeners.forEach((listener) => listener(ctx.state === 'running'))
  return ctx
}

/** Called whenever the page's audio starts or stops running (a browser may hold it back). */
export function onAudioRunning(listener: (running: boolean) => void): void {
  stateListeners.push(listener)
}

/**
 * Plays a tone at `volume` (0..1). A browser that holds the page's audio back until a click
 * gets a request to go on, and the tone is not played: it would sound late, all at once.
 */
export function playTone(kind: ToneKind, volume: number): PlayResult {
  const ctx = audio()
  if (!ctx) return 'unavailable'
  if (ctx.state !== 'running') {
    ctx.resume().catch(() => undefined)
    return 'blocked'
  }
  const { type, peak, notes } = TONES[kind]
  const start = ctx.currentTime + 0.02
  const oscillator = ctx.createOscillator()
  const gain = ctx.createGain()
  oscillator.type = type
  gain.gain.setValueAtTime(0, start)
  for (const note of notes) {
    const from = start + note.at
    oscillator.frequency.setValueAtTime(note.frequency, from)
    gain.gain.setValueAtTime(FLOOR, from)
    gain.gain.linearRampToValueAtTime(Math.max(FLOOR, peak * volume), from + ATTACK_S)
    gain.gain.exponentialRampToValueAtTime(FLOOR, from + note.length)
    gain.gain.setValueAtTime(0, from + note.length)
  }
  const last = notes[notes.length - 1] as Note
  oscillator.connect(gain).connect(ctx.destination)
  oscillator.onended = () => gain.disconnect()
  oscillator.start(start)
  oscillator.stop(start + last.at + last.length + 0.05)
  return 'played'
}

/** Lets the page's audio run; called from the operator's click, which browsers require. */
export async function enableAudio(): Promise<boolean> {
  const ctx = audio()
  if (!ctx) return false
  await ctx.resume().catch(() => undefined)
  return ctx.state === 'running'
}
