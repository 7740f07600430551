// The journal's part of the console's start: appends leave through the console channel, the
// day before and today are read back once the backend has answered the page, and from then on
// the rooms are followed. The room settings the page keeps are those of the loaded shop.

import { watch } from 'vue'
import { useStore } from '../../stores/console'
import { useJournal } from '../../stores/journal'
import { usePage } from '../../stores/page'
import { websocketSendValue } from '../webSocket'
import { useJournalChannel } from '../../stores/journalChannel'
import { followCommands, followRooms } from './feed'
import { loadRoomSettings, SETTINGS_STORAGE } from './roomSettings'
import { storeSettings } from './settings'

export function startJournal(): void {
  useJournalChannel().setSender(websocketSendValue)
}

/** The channel is open again: what other consoles appended meanwhile is read back. */
export function journalChannelBack(): void {
  if (usePage().hasOpened('journal')) useJournalChannel().readJournal()
}

/** On the backend's first answer to this page (its channel is open then); once a page. */
export function journalChannelOpen(): void {
  if (!usePage().firstOpening('journal')) return
  const store = useStore()
  const journal = useJournal()
  useJournalChannel().readJournal()
  followRooms()
  followCommands()
  journal.startTicking()
  const shop = () => String(store.uiConfig?.shopInfo?.id ?? '')
  watch(shop, (id) => id && loadRoomSettings(id), { immediate: true })
  // Settings another console saved reach this page's copy too, for the days to come.
  let kept = ''
  watch(
    () => journal.settings,
    (rooms) => {
      const text = JSON.stringify([...rooms])
      if (!journal.loaded || !shop() || text === kept) return
      kept = text
      storeSettings(SETTINGS_STORAGE(), shop(), rooms)
    },
  )
}
