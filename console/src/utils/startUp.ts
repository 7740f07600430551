// The page's start: open the console channel, and when the backend hands over the stored
// configuration, load it and start finding the boards.

import { useStore } from '../store'
import { refreshFromCloud } from './cloudSync'
import { initRadio, parseUIConfig, type UIConfig } from './tools'
import { initWebSocket, onLine, receiveMessage, type Envelope } from './webSocket'

export function startConsole(): void {
  initWebSocket()
  receiveMessage(onBackendMessage)
}

/** The main screen's handler for every envelope that is not device traffic. */
export function onBackendMessage(envelope: Envelope): void {
  if (envelope.invokeMethod === 'initWebSocket') onStoredConfig(envelope.value)
}

// Every console gets every answer, so this runs again whenever another console connects.
function onStoredConfig(value: unknown): void {
  const store = useStore()
  const text = (value as { fileContent?: unknown } | null | undefined)?.fileContent
  if (typeof text !== 'string' || text === '') {
    // Online, the first login starts here (its window comes with the login screen);
    // offline, the system panel is where a theme gets imported.
    if (onLine() === 1) store.setLoginState(1)
    else store.setCurrTab(4)
    return
  }
  let doc: UIConfig
  try {
    doc = JSON.parse(text) as UIConfig
  } catch (error) {
    console.error('stored configuration:', (error as Error).message)
    doc = {}
  }
  // Online, the cloud's copy comes first and the stored one stands in when it fails.
  if (onLine() === 1) {
    void refreshFromCloud(doc).then((loaded) => loaded || unreadable())
    return
  }
  if (!parseUIConfig(doc)) {
    unreadable()
    return
  }
  initRadio()
}

// The system panel stays reachable, to leave the shop or import a theme.
function unreadable(): void {
  useStore().setCurrTab(4)
}
