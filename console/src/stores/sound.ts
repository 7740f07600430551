// The calls' sound on this page: which tone is due (see `utils/calls/tone`), the mute until
// the next morning, the volume, and whether the browser holds the page's audio back. Mute and
// volume are kept in the page's storage beside the language.

import { defineStore } from 'pinia'
import { ref } from 'vue'
import { t } from '../i18n'
import { dueCalls, nextMorning, toneOf, type SoundingCall } from '../utils/calls/tone'
import { enableAudio, onAudioRunning, playTone } from '../utils/calls/tonePlayer'
import { fill } from '../utils/fill'
import { readItem, writeItem } from '../utils/pageStorage'

/** Until when (ms since the epoch) the calls are muted. */
export const MUTED_UNTIL_KEY = 'callMutedUntil'
/** The tones' volume, 0 to 1. */
export const VOLUME_KEY = 'callVolume'
export const DEFAULT_VOLUME = 0.8

function storedNumber(key: string): number | undefined {
  const text = readItem(key, globalThis.localStorage)
  const value = text === null || text === '' ? NaN : Number(text)
  return Number.isFinite(value) ? value : undefined
}

function storedVolume(): number {
  const volume = storedNumber(VOLUME_KEY)
  return volume === undefined ? DEFAULT_VOLUME : Math.min(1, Math.max(0, volume))
}

/** "已静音至 06:00": until when the calls are muted, local time. */
export function mutedText(until: number): string {
  const at = new Date(until)
  const time = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`
  return fill(t('sound.mutedUntil'), { time })
}

export const useSound = defineStore('sound', () => {
  const mutedUntil = ref(storedNumber(MUTED_UNTIL_KEY))
  const volume = ref(storedVolume())
  /** the browser holds the page's audio back until the operator clicks */
  const blocked = ref(false)
  /** when each call (by cause id) last sounded */
  const sounded = new Map<string, number>()
  onAudioRunning((running) => {
    if (running) blocked.value = false
  })

  /** 静音: silent until unmuted or the next morning. */
  function mute(now: number = Date.now()): void {
    mutedUntil.value = nextMorning(now)
    writeItem(MUTED_UNTIL_KEY, String(mutedUntil.value))
  }
  function unmute(): void {
    mutedUntil.value = undefined
    writeItem(MUTED_UNTIL_KEY, null)
  }
  function setVolume(value: number): void {
    volume.value = Math.min(1, Math.max(0, value))
    writeItem(VOLUME_KEY, String(volume.value))
  }

  /**
   * Sounds the calls due at `now` among the open ones; the calls store runs it at every look.
   * `known` holds every call still kept (ended ones within their rejoin window included), so
   * a call that rejoins does not sound as a new one.
   */
  function ring(open: readonly SoundingCall[], known: ReadonlySet<string>, now: number): void {
    for (const id of sounded.keys()) if (!known.has(id)) sounded.delete(id)
    if (mutedUntil.value !== undefined && now >= mutedUntil.value) unmute()
    if (mutedUntil.value !== undefined) return
    const due = dueCalls(open, sounded, now)
    if (due.length === 0) return
    const played = playTone(toneOf(due), volume.value)
    // Held back: the calls sound once the operator lets the audio run.
    if (played === 'blocked') blocked.value = true
    if (played !== 'played') return
    for (const call of due) sounded.set(call.cause.id, now)
  }

  async function enable(): Promise<void> {
    if (await enableAudio()) blocked.value = false
  }

  /** A fault's tone at the volume set, so the operator hears what a call will sound like. */
  async function preview(): Promise<void> {
    await enable()
    playTone('fault', volume.value)
  }

  return { mutedUntil, volume, blocked, mute, unmute, setVolume, ring, enable, preview }
})
