// The device supervisor: finds the boards of every theme of the shop, keeps them alive with
// heartbeats, resends every command until its board acknowledges it, and writes what the
// boards report into the live themes. Each theme has its own discovery, heartbeats,
// retransmission queue and give-up; its state lives in the supervisor store. Timers and
// received frames all run on the page's one event thread, each to its end, so nothing here
// needs a lock.

import { toRaw } from 'vue'
import { useStore, type CommandRecord } from '../../store'
import { useSupervisor, type CycleEntry, type LinkState, type ThemeRecord } from '../../store/supervisor'
import { followCommand } from '../journal/feed'
import { LISTS } from '../kinds'
import { EVERY_BOARD, receiveDevice, websocketSend } from '../webSocket'
import { byteArrayToInt32 } from './bytes'
import { sameValue } from './config'
import { decryptByTrial, decryptWith, type Decrypted } from './crypto'
import {
  DATA_KIND_STAGE,
  MSG_ACK,
  MSG_DATA,
  MSG_HEART,
  MSG_PERIPHERAL_STATE,
  MSG_RADIO_ANSWER,
  MSG_REINIT,
  buildGame,
  buildGetData,
  buildHeart,
  buildMusic,
  buildRadio,
  buildRelay,
  buildReturn,
  audioState,
  frameType,
  readDataAnswer,
  readPeripheralState,
  readRadioAnswer,
  relayState,
} from './frame'
import { boardKey, leadingNumber } from './shop'
import type { Entry, Id, Project, Theme } from './types'

export { leadingNumber }
export type { CycleEntry }

export const RADIO_PERIOD_MS = 10_000
export const HEART_PERIOD_MS = 4_000
export const CYCLE_PERIOD_MS = 500
/** Resends of one queued frame before its theme is given up and rediscovered. */
export const MAX_RESENDS = 10

function currentTheme(): Theme | undefined {
  const store = useStore()
  return store.themeList[store.currTheme]
}

/** The next message identifier, one counter for every frame the console builds. */
export function nextMessageId(): number {
  return useSupervisor().nextMessageId()
}

/**
 * Re-initialises the theme on screen and starts discovering its projects; every other
 * theme of the shop that is not supervised yet starts too, and themes no longer in the
 * shop stop. Called at start-up, after a shop choice, when configuration mode is left and
 * by the system panel's "rediscover boards".
 */
export function initRadio(): void {
  const theme = currentTheme()
  dropGoneThemes()
  if (theme) initTheme(theme, 'unknown')
  superviseShop()
}

/** Starts every theme of the shop not supervised yet, and stops those no longer in it; running themes are left alone. */
export function superviseShop(): void {
  dropGoneThemes()
  const supervisor = useSupervisor()
  for (const theme of useStore().themeList) if (!supervisor.recordOf(theme)) initTheme(theme, 'unknown')
}

function dropGoneThemes(): void {
  const supervisor = useSupervisor()
  const present = new Set(useStore().themeList.map((theme) => toRaw(theme)))
  for (const [theme, record] of supervisor.records) {
    if (present.has(theme)) continue
    stopTheme(record)
    supervisor.dropRecord(theme)
  }
}

/** Re-initialises one theme: its boards and entries reset, discovery of its projects anew. */
export function initTheme(theme: Theme, boardsBecome: Exclude<LinkState, 'online'>): void {
  const supervisor = useSupervisor()
  const record = supervisor.recordOf(theme) ?? supervisor.addRecord(theme)
  const boards: Record<string, LinkState> = {}
  for (const project of theme.projectInfoArr) {
    for (const board of project.coreIdArr ?? []) {
      board.idLine = false
      board.url = ''
      boards[boardKey(project.projectId, board.coreId)] = boardsBecome
    }
  }
  for (const list of LISTS) {
    for (const entry of theme[list]) {
      entry.url = ''
      entry.currStage = 0
    }
  }
  record.view.boards = boards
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
  for (const project of theme.projectInfoArr) {
    const projectId = project.projectId
    sendRadio(projectId)
    record.radioInterval.push(setInterval(() => sendRadio(projectId), RADIO_PERIOD_MS))
  }
  // The retransmission queue is left alone: its frames keep going to their old addresses.
}

function stopTheme(record: ThemeRecord): void {
  stopHeart(record)
  stopRadio(record)
  clearInterval(record.cycleInterval)
  record.cycleInterval = undefined
  clearTimeout(record.settleTimer)
  record.settleTimer = undefined
  record.cycleSendList.length = 0
}

export function stopRadio(record: ThemeRecord): void {
  for (const timer of record.radioInterval) clearInterval(timer)
  record.radioInterval = []
}

/** Stops a theme's discovery once none of its boards is offline. */
export function isAllRadio(record: ThemeRecord): void {
  const offline = record.theme.projectInfoArr.some((project) => (project.coreIdArr ?? []).some((board) => !board.idLine))
  if (!offline) stopRadio(record)
}

export function addHeart(address: string, projectId: Id, record: ThemeRecord): void {
  sendHeart(address, projectId, record)
  record.heartInterval.push(setInterval(() => sendHeart(address, projectId, record), HEART_PERIOD_MS))
}

/** Stops the heartbeats of one theme's boards. */
export function stopHeart(record: ThemeRecord): void {
  for (const timer of record.heartInterval) clearInterval(timer)
  record.heartInterval = []
}

export function addCycleSend(url: string, data: Uint8Array, key: Id | undefined, record: ThemeRecord, entry?: Entry): CommandRecord {
  const sent: CommandRecord = {
    messageId: byteArrayToInt32(data, 6) >>> 0,
    type: frameType(data),
    url,
    projectId: key,
    state: 'sent',
    resends: 0,
    sentAt: Date.now(),
  }
  const stored = useStore().addCommand(sent, entry)
  record.cycleSendList.push({ url, data, key, count: 0, record: stored })
  return stored
}

function sameMessageId(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  return a[6] === b[6] && a[7] === b[7] && a[8] === b[8] && a[9] === b[9]
}

/** Removes every queued frame, of any theme, that the acknowledgement from `url` answers. */
export function clearCycleSend(url: string, ack: ArrayLike<number>): void {
  const store = useStore()
  const now = Date.now()
  for (const record of useSupervisor().records.values()) {
    const queue = record.cycleSendList
    let kept = 0
    for (const entry of queue) {
      if (entry.url === url && sameMessageId(entry.data, ack)) {
        entry.record.state = 'acknowledged'
        entry.record.settledAt = now
        if (entry.record.type === MSG_HEART) store.noteHeartRoundTrip(url, now - entry.record.sentAt)
      } else {
        queue[kept++] = entry
      }
    }
    queue.length = kept
  }
}

/** (Re)starts a theme's retransmission timer; its first pass comes one period later. */
export function cycleSend(record: ThemeRecord): void {
  if (record.cycleInterval !== undefined) clearInterval(record.cycleInterval)
  record.cycleInterval = setInterval(() => cyclePass(record), CYCLE_PERIOD_MS)
}

// One pass from the front: resend and count each entry, until the first one that has had
// all its resends; that one gives up the whole queue and its theme.
function cyclePass(record: ThemeRecord): void {
  const queue = record.cycleSendList
  for (let i = 0; i < queue.length; i++) {
    const entry = queue[i] as CycleEntry
    if (entry.count >= MAX_RESENDS) {
      giveUp(record)
      return
    }
    websocketSend(entry.url, entry.data, entry.key)
    entry.count++
    entry.record.state = 'resent'
    entry.record.resends = entry.count
  }
}

function giveUp(record: ThemeRecord): void {
  clearInterval(record.cycleInterval)
  record.cycleInterval = undefined
  const now = Date.now()
  for (const entry of record.cycleSendList) {
    entry.record.state = 'givenUp'
    entry.record.settledAt = now
  }
  record.cycleSendList.length = 0
  // The boards it held were lost: offline (not unknown) until they answer again.
  initTheme(record.theme, 'offline')
}

/** The supervised theme whose lists hold `entry`, the one on screen when none does. */
function recordOfEntry(entry: Entry): ThemeRecord | undefined {
  const supervisor = useSupervisor()
  const raw = toRaw(entry)
  for (const record of supervisor.records.values()) {
    if (LISTS.some((list) => toRaw(record.theme[list]).includes(raw))) return record
  }
  return supervisor.recordOf(currentTheme())
}

function queueAndSend(url: string, frame: Uint8Array | null, key: Id | undefined, record: ThemeRecord | undefined, entry?: Entry): CommandRecord | undefined {
  // A frame holding a value that is no byte is dropped, never sent as an empty cipher block.
  if (!frame) return undefined
  const stored = record ? addCycleSend(url, frame, key, record, entry) : undefined
  websocketSend(url, frame, key)
  return stored
}

/** Stage command for a game or combination. The entry's state changes only when its board reports. */
export function sendGame(entry: Entry, stage: number): void {
  followCommand(queueAndSend(String(entry.url ?? ''), buildGame(nextMessageId(), entry, stage), entry.projectId, recordOfEntry(entry), entry), entry, stage)
}

/** Relay command; `state` 0 (off) or 255 (on). */
export function sendRelay(entry: Entry, state: number): void {
  followCommand(queueAndSend(String(entry.url ?? ''), buildRelay(nextMessageId(), entry, state), entry.projectId, recordOfEntry(entry), entry), entry, state)
}

export function sendMusic(entry: Entry): void {
  followCommand(queueAndSend(String(entry.url ?? ''), buildMusic(nextMessageId(), entry), entry.projectId, recordOfEntry(entry), entry), entry)
}

export function sendGetData(address: string, projectId: Id, record: ThemeRecord): void {
  queueAndSend(address, buildGetData(nextMessageId()), projectId, record)
}

export function sendHeart(address: string, projectId: Id, record: ThemeRecord): void {
  queueAndSend(address, buildHeart(nextMessageId()), projectId, record)
}

/** Discovery to every board, under one project's key; never queued. */
export function sendRadio(projectId: Id): void {
  websocketSend(EVERY_BOARD, buildRadio(nextMessageId()), projectId)
}

/** Acknowledges a received frame (never an acknowledgement); never queued. */
export function sendReturn(address: string, received: ArrayLike<number>, projectId: Id): void {
  const ack = buildReturn(received)
  if (ack) websocketSend(address, ack, projectId)
}

// The shop's projects, each identifier once, for decryption by trial. The theme list is
// replaced whole by every parse, so its identity tells when to gather them again; the
// senders' projects are forgotten then too.
let shopProjectsOf: readonly Theme[] | undefined
let shopProjectList: Project[] = []
function shopProjects(): Project[] | undefined {
  const themes = toRaw(useStore().themeList)
  if (themes.length === 0) return undefined
  if (themes !== shopProjectsOf) {
    const seen = new Set<string>()
    shopProjectList = []
    for (const theme of themes) {
      for (const project of toRaw(theme).projectInfoArr ?? []) {
        const id = String(project?.projectId)
        if (seen.has(id)) continue
        seen.add(id)
        shopProjectList.push(project)
      }
    }
    shopProjectsOf = themes
    useSupervisor().senders.clear()
  }
  return shopProjectList
}

/**
 * A datagram's frame: under the key of the project last seen at its sender's address, else
 * by trial over the shop's projects. Null when no project opens it.
 */
export function openDatagram(fromSource: string, command: readonly number[]): Decrypted | null {
  const projects = shopProjects()
  const senders = useSupervisor().senders
  const known = projects && senders.get(fromSource)
  if (known !== undefined) {
    const opened = decryptWith(command, known)
    if (opened) return opened
  }
  const opened = decryptByTrial(command, projects)
  if (opened) senders.set(fromSource, opened.projectId)
  return opened
}

/**
 * The receive path of a datagram: opened, acknowledged under the key that opened it, then
 * applied. What no project of the shop opens is dropped unanswered.
 */
export function receiveData(fromSource: string, command: readonly number[]): void {
  const opened = openDatagram(fromSource, command)
  if (!opened) return
  sendReturn(fromSource, opened.frame, opened.projectId)
  applyFrame(fromSource, opened.frame, opened.projectId)
}

/** Takes the device datagrams of the console channel from now on. */
export function superviseChannel(): void {
  receiveDevice(receiveData)
}

/** What the supervisor does with a received, decrypted and acknowledged frame. */
export function applyFrame(address: string, frame: Uint8Array, projectId?: Id): void {
  useStore().noteHeard(address, Date.now())
  switch (frameType(frame)) {
    case MSG_ACK:
      clearCycleSend(address, frame)
      break
    case MSG_RADIO_ANSWER:
      onRadioAnswer(address, frame)
      break
    case MSG_DATA:
      onDataAnswer(address, frame)
      break
    case MSG_PERIPHERAL_STATE:
      onPeripheralState(address, frame)
      break
    case MSG_REINIT:
      for (const record of recordsOfSender(address, projectId)) initTheme(record.theme, 'unknown')
      break
  }
}

// The themes a board belongs to: those where it is online at that address, else those that
// list the project its frame was opened with.
function recordsOfSender(address: string, projectId: Id | undefined): ThemeRecord[] {
  const records = [...useSupervisor().records.values()]
  const boardsOf = (record: ThemeRecord) => record.theme.projectInfoArr.flatMap((project) => project.coreIdArr ?? [])
  const holding = records.filter((record) => boardsOf(record).some((board) => board.url === address))
  if (holding.length > 0 || projectId === undefined) return holding
  const number = leadingNumber(String(projectId))
  return records.filter((record) => record.theme.projectInfoArr.some((project) => leadingNumber(String(project.projectId)) === number))
}

function onRadioAnswer(address: string, frame: Uint8Array): void {
  const answer = readRadioAnswer(frame)
  if (!answer) return
  const projectNumber = leadingNumber(answer.projectId)
  if (projectNumber === undefined) return
  for (const record of useSupervisor().records.values()) radioAnswerIn(record, address, answer.coreId, projectNumber)
}

function radioAnswerIn(record: ThemeRecord, address: string, coreId: number, projectNumber: number): void {
  const theme = record.theme
  const ofProject = (projectId: unknown) => leadingNumber(String(projectId)) === projectNumber

  for (const project of theme.projectInfoArr) {
    if (!ofProject(project.projectId)) continue
    for (const board of project.coreIdArr ?? []) {
      if (!sameValue(board.coreId, coreId)) continue
      // A board already online answered again: nothing of this answer is taken for this theme.
      if (board.idLine) return
      board.idLine = true
      board.url = address
      record.view.boards[boardKey(project.projectId, board.coreId)] = 'online'
      addHeart(address, project.projectId, record)
      sendGetData(address, project.projectId, record)
      cycleSend(record)
      isAllRadio(record)
    }
  }
  // Entries follow the answer even when the theme's project list lacks the board.
  for (const list of LISTS) {
    for (const entry of theme[list]) {
      if (!ofProject(entry.projectId) || !sameValue(entry.coreId, coreId)) continue
      entry.url = address
      if (list === 'musicList') {
        entry.currDirx = 0
        entry.currNumx = 0
      }
    }
  }
}

// Data answers and peripheral states update every theme.
function onDataAnswer(address: string, frame: Uint8Array): void {
  const answer = readDataAnswer(frame)
  if (!answer || answer.kind !== DATA_KIND_STAGE) return
  const { entryId: id, stage } = answer
  for (const theme of useStore().themeList) {
    const ofEntry = (entry: Entry) => entry.url === address && sameValue(entry.id, id)
    for (const entry of [...matching(theme.gameList, ofEntry), ...matching(theme.combList, ofEntry)]) entry.currStage = stage
  }
}

function onPeripheralState(address: string, frame: Uint8Array): void {
  const report = readPeripheralState(frame)
  if (!report) return
  const audio = audioState(report)
  const ofUnit = (entry: Entry) =>
    entry.url === address && entry.addrObj !== undefined && sameValue(entry.addrObj.boardAddr, report.boardAddr)
  for (const theme of useStore().themeList) {
    if (audio) {
      for (const entry of matching(theme.musicList, ofUnit)) {
        entry.currStage = audio.status
        entry.currDirx = audio.dirx
        entry.currNumx = audio.numx
      }
    }
    for (const entry of matching(theme.relayList, ofUnit)) {
      // A port beyond the last state byte keeps its state.
      const state = relayState(report, Number(entry.addrObj?.portAddr))
      if (state !== undefined) entry.currStage = state
    }
  }
}

// A report concerns a few entries of thousands: the search reads the plain records, and
// only the hits are written through the observable ones, so that the tiles follow.
function matching(list: Entry[], test: (entry: Entry) => boolean): Entry[] {
  const hits: Entry[] = []
  toRaw(list).forEach((entry, index) => {
    if (test(entry)) hits.push(list[index] as Entry)
  })
  return hits
}
