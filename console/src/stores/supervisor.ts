// The device supervisor: finds the boards of every theme of the shop, keeps them alive with
// heartbeats, resends every command until its board acknowledges it, and writes what the
// boards report into the live themes. Each theme has its own retransmission queue and
// give-up; discovery runs once per project key and a heartbeat once per address and project,
// however many themes list them. The channel's frame sender is handed in once (`attach`).
// Timers and received frames all run on the page's one event thread, each to its end.

import { defineStore } from 'pinia'
import { markRaw, reactive, ref, shallowRef, toRaw } from 'vue'
import { LISTS } from '../utils/kinds'
import { byteArrayToInt32 } from '../utils/tools/bytes'
import { themeGroupId } from '../utils/tools/config'
import { keyName } from '../utils/tools/crypto'
import { CycleQueue, type CommandRecord, type CycleEntry, type FrameSender } from '../utils/tools/cycleQueue'
import {
  DATA_KIND_STAGE,
  MSG_ACK,
  MSG_DATA,
  MSG_HEART,
  MSG_PERIPHERAL_STATE,
  MSG_RADIO_ANSWER,
  MSG_REINIT,
  MessageCounter,
  buildGame,
  buildGetData,
  buildHeart,
  buildMusic,
  buildRadio,
  buildRelay,
  buildReturn,
  frameType,
  readDataAnswer,
  readPeripheralState,
  readRadioAnswer,
} from '../utils/tools/frame'
import { dataAnswerTargets, listsProjectKey, peripheralUpdates, radioTargets, resetLiveState, themesHolding, themesOfSender } from '../utils/tools/reports'
import { SharedTimers } from '../utils/tools/sharedTimers'
import { boardKey, leadingNumber, type LinkState } from '../utils/tools/shop'
import { ShopKeys } from '../utils/tools/shopKeys'
import type { Entry, Id, Theme } from '../utils/tools/types'
import { EVERY_BOARD } from '../utils/webSocket'
import { useCommands } from './commands'
import { useStore } from './console'

export type { CycleEntry, FrameSender } from '../utils/tools/cycleQueue'
export type { LinkState }

export const RADIO_PERIOD_MS = 10_000
export const HEART_PERIOD_MS = 4_000
export const CYCLE_PERIOD_MS = 500

type Timer = ReturnType<typeof setInterval>

/** What the screens read of one theme's supervision; observable. */
export interface ThemeView {
  /** per board, keyed by `boardKey` */
  boards: Record<string, LinkState>
  /** true once a discovery period has passed since the theme was (re)initialised: a board still unknown then is offline */
  settled: boolean
}

/** One theme's supervision. Timers and queue are plain: the screens never draw them. */
export interface ThemeRecord {
  /** the live theme, as the console state holds it */
  theme: Theme
  cycleSendList: CycleQueue
  /** the retransmission timer, or none */
  cycleInterval: Timer | undefined
  /** ends the unknown state one discovery period after a (re)initialisation */
  settleTimer: Timer | undefined
  view: ThemeView
}

export const useSupervisor = defineStore('supervisor', () => {
  const store = useStore()
  const commands = useCommands()
  // Replaced (not mutated) when a record comes or goes, so that the screens follow.
  const records = shallowRef<ReadonlyMap<Theme, ThemeRecord>>(markRaw(new Map()))
  /** discovery, one per project key, shared by the themes listing it */
  const radioInterval = markRaw(new SharedTimers<ThemeRecord>())
  /** heartbeats, one per address and project key, shared by the themes where the board is online */
  const heartInterval = markRaw(new SharedTimers<ThemeRecord>())
  const keys = markRaw(new ShopKeys())
  const counter = markRaw(new MessageCounter())
  let send: FrameSender = () => {}

  /** Hands in the channel's frame sender (encrypts and sends); once, at start. */
  function attach(sender: FrameSender): void {
    send = sender
  }

  function recordOf(theme: Theme | undefined): ThemeRecord | undefined {
    return theme ? records.value.get(toRaw(theme)) : undefined
  }
  function setRecords(next: Map<Theme, ThemeRecord>): void {
    records.value = markRaw(next)
  }
  function nextMessageId(): number {
    return counter.next()
  }

  /**
   * Re-initialises the theme on screen and starts discovering its projects; every other
   * theme of the shop that is not supervised yet starts too, and themes no longer in the
   * shop stop. Called at start-up, after a shop choice, when configuration mode is left and
   * by the system panel's "rediscover boards".
   */
  function initRadio(): void {
    const fresh = startNewThemes()
    const current = recordOf(store.currentTheme)
    if (current && !fresh.includes(current)) resetTheme(current, 'unknown')
    discover(current && !fresh.includes(current) ? [current, ...fresh] : fresh)
    dropGoneThemes()
  }

  function startNewThemes(): ThemeRecord[] {
    const next = new Map(records.value)
    const fresh: ThemeRecord[] = []
    for (const theme of store.themeList) {
      const raw = toRaw(theme)
      if (next.has(raw)) continue
      const record: ThemeRecord = markRaw({
        theme,
        cycleSendList: new CycleQueue(),
        cycleInterval: undefined,
        settleTimer: undefined,
        view: reactive({ boards: {}, settled: false }),
      })
      next.set(raw, record)
      fresh.push(record)
    }
    if (fresh.length > 0) setRecords(next)
    for (const record of fresh) resetTheme(record, 'unknown')
    return fresh
  }

  // A theme gone from the shop stops. Its unacknowledged frames go on in the theme that took
  // its place (same group, listing the frame's project); a frame whose room is gone for good
  // is given up.
  function dropGoneThemes(): void {
    const present = new Set(store.themeList.map((theme) => toRaw(theme)))
    const gone = [...records.value].filter(([theme]) => !present.has(theme))
    if (gone.length === 0) return
    const next = new Map(records.value)
    for (const [theme] of gone) next.delete(theme)
    setRecords(next)
    for (const [, record] of gone) {
      const wasCycling = record.cycleInterval !== undefined
      stopTheme(record)
      const group = themeGroupId(record.theme)
      const taken = new Set<ThemeRecord>()
      for (const entry of record.cycleSendList.drain()) {
        const heir = [...next.values()].find((r) => themeGroupId(r.theme) === group && listsProjectKey(r.theme, entry.key))
        if (heir) {
          heir.cycleSendList.add(entry)
          taken.add(heir)
        } else settle(entry, 'givenUp')
      }
      if (wasCycling) for (const heir of taken) if (heir.cycleInterval === undefined) cycleSend(heir)
    }
  }

  /** Resets one theme's boards and entries and stops its discovery and heartbeats; its queue stays. */
  function resetTheme(record: ThemeRecord, boardsBecome: Exclude<LinkState, 'online'>): void {
    record.view.boards = resetLiveState(record.theme, boardsBecome)
    record.view.settled = boardsBecome === 'offline'
    clearTimeout(record.settleTimer)
    record.settleTimer = undefined
    if (boardsBecome === 'unknown') {
      // A board that has not answered a whole discovery period is offline, not unknown.
      record.settleTimer = setTimeout(() => {
        record.settleTimer = undefined
        record.view.settled = true
        for (const [key, state] of Object.entries(record.view.boards)) if (state === 'unknown') record.view.boards[key] = 'offline'
      }, RADIO_PERIOD_MS)
    }
    stopHeart(record)
    stopRadio(record)
  }

  /** Re-initialises these themes: their boards and entries reset, discovery of their projects anew. */
  function reinitialise(themes: readonly Theme[], boardsBecome: Exclude<LinkState, 'online'>): void {
    const again = themes.map((theme) => recordOf(theme)).filter((record) => record !== undefined)
    for (const record of again) resetTheme(record, boardsBecome)
    discover(again)
  }

  function stopTheme(record: ThemeRecord): void {
    stopHeart(record)
    stopRadio(record)
    clearInterval(record.cycleInterval)
    record.cycleInterval = undefined
    clearTimeout(record.settleTimer)
    record.settleTimer = undefined
  }

  // Each project key of these themes: a discovery at once and every period from now on,
  // shared with every other theme that lists it.
  function discover(themes: readonly ThemeRecord[]): void {
    const started = new Set<string>()
    for (const record of themes) {
      for (const { projectId } of record.theme.projectInfoArr) {
        const name = keyName(projectId)
        if (started.has(name)) {
          radioInterval.join(name, record)
          continue
        }
        started.add(name)
        sendRadio(projectId)
        radioInterval.start(name, record, () => sendRadio(projectId), RADIO_PERIOD_MS)
      }
    }
  }

  /** Ends a theme's share of discovery; a project no theme discovers any more stops. */
  function stopRadio(record: ThemeRecord): void {
    radioInterval.release(record)
  }

  /** Stops a theme's discovery once none of its boards is offline. */
  function isAllRadio(record: ThemeRecord): void {
    const offline = record.theme.projectInfoArr.some((project) => (project.coreIdArr ?? []).some((board) => !board.idLine))
    if (!offline) stopRadio(record)
  }

  /**
   * A heartbeat to a board now and every period, for this theme. A board already beaten for
   * another theme (same address and project) is not beaten twice: this theme joins it.
   */
  function addHeart(address: string, projectId: Id, record: ThemeRecord): void {
    const name = `${address} ${keyName(projectId)}`
    if (heartInterval.join(name, record)) return
    // Queued in the queue of the first theme that still holds it.
    const beat = () => sendHeart(address, projectId, heartInterval.firstHolder(name) ?? record)
    heartInterval.start(name, record, beat, HEART_PERIOD_MS)
    beat()
  }

  /** Ends a theme's share of the heartbeats; a board no theme holds is not beaten any more. */
  function stopHeart(record: ThemeRecord): void {
    heartInterval.release(record)
  }

  function addCycleSend(url: string, data: Uint8Array, key: Id | undefined, record: ThemeRecord, entry?: Entry, value?: number): CommandRecord {
    const sent: CommandRecord = { messageId: byteArrayToInt32(data, 6) >>> 0, type: frameType(data), url, projectId: key, state: 'sent', resends: 0, sentAt: Date.now() }
    if (value !== undefined) sent.value = value
    const stored = commands.addCommand(sent, entry)
    record.cycleSendList.add({ url, data, key, count: 0, record: stored })
    return stored
  }

  function settle(entry: CycleEntry, state: 'acknowledged' | 'givenUp'): void {
    entry.record.state = state
    entry.record.settledAt = Date.now()
  }

  /** Removes every queued frame, of any theme, that the acknowledgement from `url` answers. */
  function clearCycleSend(url: string, ack: ArrayLike<number>): void {
    for (const record of records.value.values()) {
      for (const entry of record.cycleSendList.clear(url, ack)) {
        settle(entry, 'acknowledged')
        if (entry.record.type === MSG_HEART) commands.noteHeartRoundTrip(url, entry.record.settledAt! - entry.record.sentAt)
      }
    }
  }

  /** (Re)starts a theme's retransmission timer; its first pass comes one period later. */
  function cycleSend(record: ThemeRecord): void {
    if (record.cycleInterval !== undefined) clearInterval(record.cycleInterval)
    record.cycleInterval = setInterval(() => cyclePass(record), CYCLE_PERIOD_MS)
  }

  function cyclePass(record: ThemeRecord): void {
    const failed = record.cycleSendList.pass((entry) => {
      send(entry.url, entry.data, entry.key)
      entry.record.state = 'resent'
      entry.record.resends = entry.count
    })
    if (failed) giveUp(record, failed)
  }

  // The queue gave up: its theme is reset and rediscovered, and so is every other theme in
  // which the silent board is online (it shares the board's heartbeat).
  function giveUp(record: ThemeRecord, failed: CycleEntry): void {
    clearInterval(record.cycleInterval)
    record.cycleInterval = undefined
    for (const entry of record.cycleSendList.drain()) settle(entry, 'givenUp')
    // The boards they held were lost: offline (not unknown) until they answer again.
    const holding = themesHolding(store.themeList, failed.url).filter((theme) => toRaw(theme) !== toRaw(record.theme))
    reinitialise([record.theme, ...holding], 'offline')
  }

  /** The supervised theme whose lists hold `entry`, the one on screen when none does. */
  function recordOfEntry(entry: Entry): ThemeRecord | undefined {
    const raw = toRaw(entry)
    for (const record of records.value.values()) {
      if (LISTS.some((list) => toRaw(record.theme[list]).includes(raw))) return record
    }
    return recordOf(store.currentTheme)
  }

  function queueAndSend(url: string, frame: Uint8Array | null, key: Id | undefined, record: ThemeRecord | undefined, entry?: Entry, value?: number): void {
    // A frame holding a value that is no byte is dropped, never sent as an empty cipher block.
    if (!frame) return
    if (record) addCycleSend(url, frame, key, record, entry, value)
    send(url, frame, key)
  }

  /** Stage command for a game or combination. The entry's state changes only when its board reports. */
  function sendGame(entry: Entry, stage: number): void {
    queueAndSend(String(entry.url ?? ''), buildGame(nextMessageId(), entry, stage), entry.projectId, recordOfEntry(entry), entry, stage)
  }
  /** Relay command; `state` 0 (off) or 255 (on). */
  function sendRelay(entry: Entry, state: number): void {
    queueAndSend(String(entry.url ?? ''), buildRelay(nextMessageId(), entry, state), entry.projectId, recordOfEntry(entry), entry, state)
  }
  function sendMusic(entry: Entry): void {
    queueAndSend(String(entry.url ?? ''), buildMusic(nextMessageId(), entry), entry.projectId, recordOfEntry(entry), entry)
  }
  function sendGetData(address: string, projectId: Id, record: ThemeRecord): void {
    queueAndSend(address, buildGetData(nextMessageId()), projectId, record)
  }
  function sendHeart(address: string, projectId: Id, record: ThemeRecord): void {
    queueAndSend(address, buildHeart(nextMessageId()), projectId, record)
  }
  /** Discovery to every board, under one project's key; never queued. */
  function sendRadio(projectId: Id): void {
    send(EVERY_BOARD, buildRadio(nextMessageId()), projectId)
  }
  /** Acknowledges a received frame (never an acknowledgement); never queued. */
  function sendReturn(address: string, received: ArrayLike<number>, projectId: Id): void {
    const ack = buildReturn(received)
    if (ack) send(address, ack, projectId)
  }

  /**
   * The receive path of a datagram: opened, acknowledged under the key that opened it, then
   * applied. What no project of the shop opens is dropped unanswered.
   */
  function receiveData(fromSource: string, command: readonly number[]): void {
    const opened = keys.open(store.themeList, fromSource, command)
    if (!opened) return
    sendReturn(fromSource, opened.frame, opened.projectId)
    applyFrame(fromSource, opened.frame, opened.projectId)
  }

  /** What the supervisor does with a received, decrypted and acknowledged frame. */
  function applyFrame(address: string, frame: Uint8Array, projectId?: Id): void {
    commands.noteHeard(address, Date.now())
    switch (frameType(frame)) {
      case MSG_ACK:
        clearCycleSend(address, frame)
        break
      case MSG_RADIO_ANSWER:
        onRadioAnswer(address, frame)
        break
      case MSG_DATA: {
        const answer = readDataAnswer(frame)
        if (answer?.kind !== DATA_KIND_STAGE) break
        for (const entry of dataAnswerTargets(store.themeList, address, answer)) entry.currStage = answer.stage
        break
      }
      case MSG_PERIPHERAL_STATE: {
        const report = readPeripheralState(frame)
        if (!report) break
        for (const { entry, state } of peripheralUpdates(store.themeList, address, report)) Object.assign(entry, state)
        break
      }
      case MSG_REINIT:
        reinitialise(themesOfSender(store.themeList, address, projectId), 'unknown')
        break
    }
  }

  function onRadioAnswer(address: string, frame: Uint8Array): void {
    const answer = readRadioAnswer(frame)
    const projectNumber = answer ? leadingNumber(answer.projectId) : undefined
    if (!answer || projectNumber === undefined) return
    // One data request per board and project, however many themes list it.
    const asked = new Set<string>()
    for (const record of records.value.values()) {
      const { boards, entries } = radioTargets(record.theme, answer.coreId, projectNumber)
      for (const { project, board } of boards) {
        board.idLine = true
        board.url = address
        record.view.boards[boardKey(project.projectId, board.coreId)] = 'online'
        addHeart(address, project.projectId, record)
        const name = keyName(project.projectId)
        if (!asked.has(name)) {
          asked.add(name)
          sendGetData(address, project.projectId, record)
        }
        cycleSend(record)
        isAllRadio(record)
      }
      for (const { list, entry } of entries) {
        entry.url = address
        if (list === 'musicList') {
          entry.currDirx = 0
          entry.currNumx = 0
        }
      }
    }
  }

  return {
    records,
    senders: keys.senders,
    attach,
    recordOf,
    nextMessageId,
    initRadio,
    stopRadio,
    isAllRadio,
    addHeart,
    stopHeart,
    addCycleSend,
    clearCycleSend,
    cycleSend,
    sendGame,
    sendRelay,
    sendMusic,
    sendGetData,
    sendHeart,
    sendRadio,
    sendReturn,
    receiveData,
    applyFrame,
  }
})

export type Supervisor = ReturnType<typeof useSupervisor>
