// Saving a room's settings: a `settings` event in the journal (every console takes it) and
// the page's copy, which outlives the day's journal.

import { useJournal } from '../../stores/journal'
import { appendEvent } from './client'
import { readSettings, settingsEvent, storeSettings, loadStoredSettings, type RoomSettings } from './settings'

export const SETTINGS_STORAGE = (): Storage | undefined => globalThis.localStorage

export function saveRoomSettings(shop: string, theme: string, settings: Omit<RoomSettings, 'ts'>): boolean {
  const journal = useJournal()
  const kept = loadStoredSettings(SETTINGS_STORAGE(), shop)
  kept.set(theme, readSettings({ ...settings, ts: Date.now() }))
  storeSettings(SETTINGS_STORAGE(), shop, kept)
  journal.setStoredSettings(kept)
  return appendEvent(settingsEvent(theme, settings))
}

/** Reads the page's copy for the shop into the journal store (at start). */
export function loadRoomSettings(shop: string): void {
  useJournal().setStoredSettings(loadStoredSettings(SETTINGS_STORAGE(), shop))
}
