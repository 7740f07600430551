// The page's copy of the room settings (`korvane.rooms.<shop id>`): what a shop had before the
// backend kept them, read at start to seed the backend's file once.

import { useJournal } from '../../stores/journal'
import { loadStoredSettings } from './settings'

export const SETTINGS_STORAGE = (): Storage | undefined => globalThis.localStorage

/** Reads the page's copy for the shop into the journal store (at start). */
export function loadRoomSettings(shop: string): void {
  useJournal().setStoredSettings(loadStoredSettings(SETTINGS_STORAGE(), shop))
}
