// The console state: one observable record shared by the screens and the device engine.
// Themes and their entries are held by reference: the supervisor, the tiles and the
// configuration list all read and write the very same entry records.

import { defineStore } from 'pinia'
import { reactive, ref, shallowRef, toRaw } from 'vue'
import type { Entry, Id, Theme, UIConfig } from '../utils/tools/types'

/** What the operator may see of a board's link; kept by address text, as frames arrive. */
export interface BoardLink {
  /** Date.now() of the last valid frame from this address */
  lastHeard: number
  /** ms from a heartbeat's first sending to its acknowledgement, for the last one acknowledged */
  heartRoundTrip?: number
}

export type CommandState = 'sent' | 'resent' | 'acknowledged' | 'givenUp'

/** One frame that went through the retransmission queue, as the operator may follow it. */
export interface CommandRecord {
  messageId: number
  /** message type, bytes 4-5 */
  type: number
  url: string
  projectId: Id | undefined
  state: CommandState
  /** resends made so far */
  resends: number
  sentAt: number
  /** when it was acknowledged or given up */
  settledAt?: number
}

/** The newest queued frames the store keeps; heartbeats alone add one per board every 4 s. */
export const COMMAND_HISTORY = 200

export const useStore = defineStore('store', () => {
  /** 0 normal mode, 1 configuration mode */
  const status = ref(0)
  /** token of the last QR login; sent with every cloud request */
  const token = ref('')
  const themeList = ref<Theme[]>([])
  const uiConfig = ref<UIConfig | undefined>(undefined)
  const currTheme = ref(0)
  /** 0 games, 1 relays, 2 audio, 3 combinations, 4 system panel */
  const currTab = ref(0)
  /** login window: 0 hidden, 1 first login, 2 configuration-mode login */
  const loginState = ref(0)
  /** the shop overview is shown in place of the tab bodies; from the start, until a room or a tab is chosen */
  const showOverview = ref(true)
  const boardLinks = ref<Record<string, BoardLink>>({})
  // The history itself is watched by nobody: a plain array, so that a heartbeat's push and the
  // trim of the oldest do not run through 200 reactive slots. Its records are reactive.
  const commandList = shallowRef<CommandRecord[]>([])
  // The newest command given to each entry, for its tile's pending and error marks; looked
  // up per entry, so that a new command touches only its own tile.
  const entryCommands = reactive(new WeakMap<object, CommandRecord>())

  function setStatus(value: number) {
    status.value = value
  }
  function setToken(value: string) {
    token.value = value
  }
  function setThemeList(value: Theme[]) {
    themeList.value = value
  }
  function setUiConfig(value: UIConfig | undefined) {
    uiConfig.value = value
  }
  function setCurrTheme(value: number) {
    currTheme.value = value
  }
  function setCurrTab(value: number) {
    currTab.value = value
  }
  function setOverview(value: boolean) {
    showOverview.value = value
  }
  function setLoginState(value: number) {
    loginState.value = value
  }
  function noteHeard(url: string, time: number) {
    const link = boardLinks.value[url]
    if (link) link.lastHeard = time
    else boardLinks.value[url] = { lastHeard: time }
  }
  function noteHeartRoundTrip(url: string, ms: number) {
    const link = boardLinks.value[url]
    if (link) link.heartRoundTrip = ms
  }
  /**
   * Adds a record (of a command to `entry`, when given) and gives back the stored one,
   * through which its state is updated.
   */
  function addCommand(record: CommandRecord, entry?: Entry): CommandRecord {
    const stored = reactive(record) as CommandRecord
    const list = commandList.value
    list.push(stored)
    if (list.length > COMMAND_HISTORY) list.splice(0, list.length - COMMAND_HISTORY)
    if (entry) entryCommands.set(toRaw(entry), stored)
    return stored
  }
  /** The newest command given to `entry`, if any. */
  function lastCommandOf(entry: Entry): CommandRecord | undefined {
    return entryCommands.get(toRaw(entry))
  }

  return {
    status,
    token,
    themeList,
    uiConfig,
    currTheme,
    currTab,
    loginState,
    showOverview,
    boardLinks,
    commandList,
    setStatus,
    setToken,
    setThemeList,
    setUiConfig,
    setCurrTheme,
    setCurrTab,
    setLoginState,
    setOverview,
    noteHeard,
    noteHeartRoundTrip,
    addCommand,
    lastCommandOf,
  }
})

export type Store = ReturnType<typeof useStore>
