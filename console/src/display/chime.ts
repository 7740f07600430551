// The chime of a new hint: two notes of one oscillator under a short bell-like envelope, made
// here (no sound file). A browser may hold sound back until the page is clicked; the display
// says so, and a click lets it play. Between chimes the audio context rests (suspended), so
// that a display at rest keeps no audio thread busy.

const NOTES_HZ = [880, 1318.5] as const
const NOTE_S = 0.16
const LAST_NOTE_S = 0.9
const VOLUME = 0.3
const REST_AFTER_MS = 1500

export interface Chime {
  play(): void
  /** whether the browser holds sound back (until a click) */
  blocked(): boolean
  /** called once sound is allowed */
  onAllowed(listener: () => void): void
  /** asks again to be allowed (from a click) */
  unlock(): void
}

export function makeChime(): Chime {
  const Context = globalThis.AudioContext as typeof AudioContext | undefined
  const context = Context ? new Context() : undefined
  let allowed = false
  const listeners: (() => void)[] = []
  let restTimer: ReturnType<typeof setTimeout> | undefined

  const rest = () => {
    clearTimeout(restTimer)
    restTimer = setTimeout(() => void context?.suspend(), REST_AFTER_MS)
  }
  // Resolves only once the browser lets the context run: at once where sound is allowed,
  // after a click where it is held back.
  const resume = () =>
    context?.resume().then(() => {
      if (!allowed && context.state === 'running') {
        allowed = true
        listeners.forEach((listener) => listener())
      }
      rest()
    })

  const notes = (ctx: AudioContext) => {
    const start = ctx.currentTime
    const oscillator = ctx.createOscillator()
    const gain = ctx.createGain()
    oscillator.type = 'sine'
    gain.gain.setValueAtTime(0.0001, start)
    NOTES_HZ.forEach((hz, i) => {
      const at = start + i * NOTE_S
      oscillator.frequency.setValueAtTime(hz, at)
      gain.gain.setValueAtTime(0.0001, at)
      gain.gain.exponentialRampToValueAtTime(VOLUME, at + 0.01)
      gain.gain.exponentialRampToValueAtTime(0.0001, at + (i === NOTES_HZ.length - 1 ? LAST_NOTE_S : NOTE_S))
    })
    oscillator.connect(gain).connect(ctx.destination)
    oscillator.start(start)
    oscillator.stop(start + NOTE_S * (NOTES_HZ.length - 1) + LAST_NOTE_S)
  }

  void resume()?.catch(() => undefined)
  return {
    play() {
      if (!context || !allowed) return
      // Scheduled now; a resting context holds its time still, so the notes sound as it wakes.
      notes(context)
      void resume()?.catch(() => undefined)
    },
    blocked: () => context !== undefined && !allowed,
    onAllowed(listener) {
      listeners.push(listener)
    },
    unlock() {
      void resume()?.catch(() => undefined)
    },
  }
}
