// The main screen's own flows: the page's start, the backend's answers, and configuration
// mode's save and quit, with the theme import of the offline edition. "Saved" and
// "imported" are said only once the backend has confirmed the store.

import { useStore } from '../stores/console'
import { usePage } from '../stores/page'
import { refreshFromCloud, uploadGroups } from './cloudSync'
import { useJournalChannel } from '../stores/journalChannel'
import { journalConfig } from './journal/feed'
import { journalChannelBack, journalChannelOpen, startJournal } from './journal/start'
import { roomSettingsChannelOpen, startRoomSettings } from './roomSettings/start'
import { useRoomSettings } from '../stores/roomSettings'
import { useDisplays } from '../stores/displays'
import { notify } from './notify'
import { useSupervisor } from '../stores/supervisor'
import type { UIConfig } from './tools'
import { useCalls } from '../stores/calls'
import { initWebSocket, onLine, receiveDevice, receiveMessage, watchChannel, websocketSend, websocketSendSer, websocketSendValue, type Envelope } from './webSocket'
import { reloadPage } from './leave'

/** How long a save or an import waits for the backend to confirm the store. */
export const STORE_ANSWER_MS = 5_000
/** From a confirmed import to the reload that starts the console with it. */
export const IMPORT_RELOAD_MS = 1_500

export function startConsole(): void {
  useStore().setSender(websocketSendSer)
  startJournal()
  startRoomSettings()
  useDisplays().setSender(websocketSendValue)
  const calls = useCalls()
  watchChannel({
    lost: calls.channelLost,
    back: (since) => {
      calls.channelBack(since)
      journalChannelBack()
    },
    restarted: calls.channelRestarted,
  })
  calls.start()
  initWebSocket()
  const supervisor = useSupervisor()
  supervisor.attach(websocketSend)
  receiveDevice(supervisor.receiveData)
  receiveMessage(onBackendMessage)
}

/** The main screen's handler for every envelope that is not device traffic. */
export function onBackendMessage(envelope: Envelope): void {
  if (useJournalChannel().onAnswer(envelope) || useRoomSettings().onAnswer(envelope) || useDisplays().onAnswer(envelope)) return
  if (envelope.invokeMethod === 'initWebSocket') {
    onStoredConfig(envelope.value)
    journalChannelOpen()
    roomSettingsChannelOpen()
  } else if (envelope.invokeMethod === 'initConfig') onStoreAnswer(envelope.value)
  // The shop was left: the page starts afresh. The Qt window's backend reloads it as well; the
  // app window on Windows has no one else to do it.
  else if (envelope.invokeMethod === 'clearConfig') reloadPage()
}

// Every console gets every answer, so this runs again whenever another console connects.
function onStoredConfig(value: unknown): void {
  const store = useStore()
  const text = (value as { fileContent?: unknown } | null | undefined)?.fileContent
  if (typeof text !== 'string' || text === '') {
    // Online, the first login starts here: the login window shows while `loginState` is 1.
    // Offline, the system panel is where a theme gets imported.
    if (onLine() === 1) store.setLoginState(1)
    else store.setCurrTab(4)
    return
  }
  let doc: UIConfig = {}
  try {
    const parsed: unknown = JSON.parse(text)
    // `null`, a list or a bare value parse, but are no document: read as one that does not.
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) doc = parsed as UIConfig
    else console.error('stored configuration: not a JSON object')
  } catch (error) {
    console.error('stored configuration:', (error as Error).message)
  }
  loadStoredConfig(doc)
}

/**
 * Starts from the stored document. The online edition asks the cloud for its copy first
 * and falls back on the stored one (with `notify.system1`) when that fails.
 */
export function loadStoredConfig(doc: UIConfig): void {
  if (onLine() === 1) {
    void refreshFromCloud(doc).then((loaded) => loaded || unreadable())
    return
  }
  if (!useStore().parseUIConfig(doc)) {
    unreadable()
    return
  }
  useSupervisor().initRadio()
}

// The system panel stays reachable, to leave the shop or import a theme.
function unreadable(): void {
  useStore().setCurrTab(4)
}

// This console's own store awaiting the backend's answer. Every console gets every answer and
// they carry no sender, so the first answer after our send is taken as ours; one that came
// before the send found nothing waiting. After the time-out the store stays owed: a late
// confirmation still gets its notice (and an import its reload), as the file is stored then.
export type StoreWaiter = { kind: 'save' | 'import'; timer: ReturnType<typeof setTimeout> | undefined }

function waitForStore(kind: StoreWaiter['kind']): void {
  const owed = usePage().storeAnswer
  if (owed.waiter) clearTimeout(owed.waiter.timer)
  const waiter: StoreWaiter = { kind, timer: undefined }
  waiter.timer = setTimeout(() => {
    waiter.timer = undefined
    storeFailed(kind)
  }, STORE_ANSWER_MS)
  owed.waiter = waiter
}

function storeFailed(kind: StoreWaiter['kind']): void {
  notify('error', kind === 'save' ? 'notify.home' : 'notify.system3')
}

function onStoreAnswer(value: unknown): void {
  const success = (value as { success?: unknown } | null | undefined)?.success === true
  const owed = usePage().storeAnswer
  const done = owed.waiter
  owed.waiter = undefined
  const late = done !== undefined && done.timer === undefined
  if (done) clearTimeout(done.timer)
  if (!success) {
    // Also another console's failed store: the file on disk may be stale either way. A late
    // failure was told already by the time-out.
    if (!late) storeFailed(done?.kind ?? 'save')
    return
  }
  if (done?.kind === 'save') {
    notify('success', 'notify.home1')
    journalConfig('saved')
  }
  if (done?.kind === 'import') {
    notify('success', 'notify.system2')
    journalConfig('imported')
    setTimeout(reloadPage, IMPORT_RELOAD_MS)
  }
}

/**
 * Save confirmed: the live themes go back into the document, which goes to the backend to
 * be stored. The notice waits for the backend's answer. Gives whether the document left.
 */
export function saveConfig(): boolean {
  const store = useStore()
  if (!store.uiConfig) {
    // Nothing loaded (offline, before any import): there is nothing to store.
    notify('error', 'notify.home')
    return false
  }
  const sent = store.buildUIConfig()
  // A refused send has said so itself (notify.webSocket1). The upload goes all the same:
  // the page reloads on a closed channel, and the edits must then be in one place at least.
  if (sent) waitForStore('save')
  uploadAfterSave()
  return sent
}

/**
 * The upload of the saved themes to the cloud (online edition), at once, beside the local
 * store; a failure is a notice that stays. The offline edition has nothing to upload.
 */
export function uploadAfterSave(): void {
  if (onLine() === 1) void uploadGroups()
}

/** Quit confirmed: the theme's devices start afresh and normal mode returns; nothing is undone. */
export function quitConfig(): void {
  useSupervisor().initRadio()
  useStore().setStatus(0)
}

/** The system panel asks for configuration mode: offline at once, online through a second login. */
export function joinSetting(): void {
  const store = useStore()
  if (onLine() === 1) store.setLoginState(2)
  else store.setStatus(1)
}

/** Leave the shop: the backend forgets the stored configuration; its answer reloads the page. */
export function leaveShop(): void {
  websocketSendSer('clearConfig')
}

/**
 * Theme import (offline edition): a whole stored document, sent unchanged. A file that is
 * no JSON, a refused send or a store the backend does not confirm end in `notify.system3`
 * and no reload, so the operator can try again.
 */
export function importTheme(text: string): boolean {
  let doc: unknown
  try {
    doc = JSON.parse(text)
  } catch {
    notify('error', 'notify.system3')
    return false
  }
  if (!websocketSendSer('initConfig', doc)) {
    notify('error', 'notify.system3')
    return false
  }
  waitForStore('import')
  return true
}
