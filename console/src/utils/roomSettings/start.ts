// The room settings' part of the console's start: actions leave through the console channel,
// the loaded shop's settings are read once the backend has answered the page, a shop with none
// stored is seeded from the journal's settings and the page's copy once the journal is read
// back, and each saved room leaves a `settings` event in the journal.

import { watch } from 'vue'
import { useStore } from '../../stores/console'
import { useJournal } from '../../stores/journal'
import { usePage } from '../../stores/page'
import { useRoomSettings } from '../../stores/roomSettings'
import { websocketSendValue } from '../webSocket'
import { useJournalChannel } from '../../stores/journalChannel'
import { settingsEvent } from '../journal/settings'
import type { RoomSettings } from './shape'

/** The journal's record of a saved room: its settings but the prepared hints' texts. */
export function historyEvent(theme: string, room: RoomSettings) {
  const { hintBudget, finalEntry, warningTime, idleTime, language, showHintCount } = room
  return { ...settingsEvent(theme, room), hintBudget, finalEntry, warningTime, idleTime, language, showHintCount, preparedHints: room.preparedHints.length }
}

export function startRoomSettings(): void {
  const rooms = useRoomSettings()
  rooms.setSender(websocketSendValue)
  rooms.setHistory((theme, room) => useJournalChannel().appendEvent(historyEvent(theme, room)))
}

/** On the backend's first answer to this page; once a page. */
export function roomSettingsChannelOpen(): void {
  if (!usePage().firstOpening('roomSettings')) return
  const store = useStore()
  const journal = useJournal()
  const rooms = useRoomSettings()
  watch(
    () => String(store.uiConfig?.shopInfo?.id ?? ''),
    (shop) => shop && rooms.load(shop),
    { immediate: true },
  )
  // The journal's settings hold the newer of its events and the page's copy, room by room.
  watch(
    () => rooms.unseeded && journal.loaded,
    (ready) => ready && rooms.seed(journal.settings),
    { immediate: true },
  )
}
