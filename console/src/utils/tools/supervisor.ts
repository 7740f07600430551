// The device supervisor: finds the current theme's boards, keeps them alive with
// heartbeats, resends every command until its board acknowledges it, and writes what the
// boards report into the live themes. Timers and received frames all run on the page's
// one event thread, each to its end, so nothing here needs a lock.

import { toRaw } from 'vue'
import { useStore, type CommandRecord } from '../../store'
import { followCommand } from '../journal/feed'
import { EVERY_BOARD, receiveDevice, websocketSend } from '../webSocket'
import { byteArrayToInt32 } from './bytes'
import { sameValue } from './config'
import { decrypt } from './crypto'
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
  nextMessageId,
  readDataAnswer,
  readPeripheralState,
  readRadioAnswer,
  relayState,
} from './frame'
import type { Entry, Id, ListName, Theme } from './types'

export const RADIO_PERIOD_MS = 10_000
export const HEART_PERIOD_MS = 4_000
export const CYCLE_PERIOD_MS = 500
/** Resends of one queued frame before the theme is given up and rediscovered. */
export const MAX_RESENDS = 10

const LISTS: readonly ListName[] = ['gameList', 'relayList', 'musicList', 'combList']

export interface CycleEntry {
  /** destination address */
  url: string
  /** the plaintext frame, resent unchanged */
  data: Uint8Array
  /** project whose key encrypts every sending */
  key: Id | undefined
  /** resends made so far */
  count: number
  /** what the operator sees of it; no part of the protocol */
  record: CommandRecord
}

type Timer = ReturnType<typeof setInterval>

let radioInterval: Timer[] = []
let heartInterval: Timer[] = []
let cycleInterval: Timer | undefined
/** The retransmission queue, in order of entry. */
export const cycleSendList: CycleEntry[] = []

function currentTheme(): Theme | undefined {
  const store = useStore()
  return store.themeList[store.currTheme]
}

/** Resets the current theme's boards and entries and starts discovering its projects. */
export function initRadio(): void {
  const theme = currentTheme()
  if (!theme) return
  for (const project of theme.projectInfoArr) {
    for (const board of project.coreIdArr ?? []) {
      board.idLine = false
      board.url = ''
    }
  }
  for (const list of LISTS) {
    for (const entry of theme[list]) {
      entry.url = ''
      entry.currStage = 0
    }
  }
  stopHeart()
  stopRadio()
  for (const project of theme.projectInfoArr) {
    const projectId = project.projectId
    sendRadio(projectId)
    radioInterval.push(setInterval(() => sendRadio(projectId), RADIO_PERIOD_MS))
  }
  // The retransmission queue is left alone: its frames keep going to their old addresses.
}

export function stopRadio(): void {
  for (const timer of radioInterval) clearInterval(timer)
  radioInterval = []
}

/** Stops discovery once no board of the current theme is offline. */
export function isAllRadio(): void {
  const offline = (currentTheme()?.projectInfoArr ?? []).some((project) => (project.coreIdArr ?? []).some((board) => !board.idLine))
  if (!offline) stopRadio()
}

export function addHeart(address: string, projectId: Id): void {
  sendHeart(address, projectId)
  heartInterval.push(setInterval(() => sendHeart(address, projectId), HEART_PERIOD_MS))
}

/** Stops the heartbeats of every board, of whatever theme. */
export function stopHeart(): void {
  for (const timer of heartInterval) clearInterval(timer)
  heartInterval = []
}

export function addCycleSend(url: string, data: Uint8Array, key: Id | undefined, entry?: Entry): CommandRecord {
  const sent: CommandRecord = {
    messageId: byteArrayToInt32(data, 6) >>> 0,
    type: frameType(data),
    url,
    projectId: key,
    state: 'sent',
    resends: 0,
    sentAt: Date.now(),
  }
  const record = useStore().addCommand(sent, entry)
  cycleSendList.push({ url, data, key, count: 0, record })
  return record
}

function sameMessageId(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  return a[6] === b[6] && a[7] === b[7] && a[8] === b[8] && a[9] === b[9]
}

/** Removes every queued frame that the acknowledgement from `url` answers. */
export function clearCycleSend(url: string, ack: ArrayLike<number>): void {
  const store = useStore()
  const now = Date.now()
  let kept = 0
  for (const entry of cycleSendList) {
    if (entry.url === url && sameMessageId(entry.data, ack)) {
      entry.record.state = 'acknowledged'
      entry.record.settledAt = now
      if (entry.record.type === MSG_HEART) store.noteHeartRoundTrip(url, now - entry.record.sentAt)
    } else {
      cycleSendList[kept++] = entry
    }
  }
  cycleSendList.length = kept
}

/** (Re)starts the retransmission timer; its first pass comes one period later. */
export function cycleSend(): void {
  if (cycleInterval !== undefined) clearInterval(cycleInterval)
  cycleInterval = setInterval(cyclePass, CYCLE_PERIOD_MS)
}

// One pass from the front: resend and count each entry, until the first one that has had
// all its resends; that one gives up the whole queue and the theme.
function cyclePass(): void {
  for (let i = 0; i < cycleSendList.length; i++) {
    const entry = cycleSendList[i] as CycleEntry
    if (entry.count >= MAX_RESENDS) {
      giveUp()
      return
    }
    websocketSend(entry.url, entry.data, entry.key)
    entry.count++
    entry.record.state = 'resent'
    entry.record.resends = entry.count
  }
}

function giveUp(): void {
  clearInterval(cycleInterval)
  cycleInterval = undefined
  const now = Date.now()
  for (const entry of cycleSendList) {
    entry.record.state = 'givenUp'
    entry.record.settledAt = now
  }
  cycleSendList.length = 0
  initRadio()
}

function queueAndSend(url: string, frame: Uint8Array | null, key: Id | undefined, entry?: Entry): CommandRecord | undefined {
  // A frame holding a value that is no byte is dropped, never sent as an empty cipher block.
  if (!frame) return undefined
  const record = addCycleSend(url, frame, key, entry)
  websocketSend(url, frame, key)
  return record
}

/** Stage command for a game or combination. The entry's state changes only when its board reports. */
export function sendGame(entry: Entry, stage: number): void {
  followCommand(queueAndSend(String(entry.url ?? ''), buildGame(nextMessageId(), entry, stage), entry.projectId, entry), entry, stage)
}

/** Relay command; `state` 0 (off) or 255 (on). */
export function sendRelay(entry: Entry, state: number): void {
  followCommand(queueAndSend(String(entry.url ?? ''), buildRelay(nextMessageId(), entry, state), entry.projectId, entry), entry, state)
}

export function sendMusic(entry: Entry): void {
  followCommand(queueAndSend(String(entry.url ?? ''), buildMusic(nextMessageId(), entry), entry.projectId, entry), entry)
}

export function sendGetData(address: string, projectId: Id): void {
  queueAndSend(address, buildGetData(nextMessageId()), projectId)
}

export function sendHeart(address: string, projectId: Id): void {
  queueAndSend(address, buildHeart(nextMessageId()), projectId)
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

/** The integer of the decimal digits a text starts with (after blanks), or undefined. */
export function leadingNumber(text: string): number | undefined {
  const digits = /^\s*(\d+)/.exec(text)
  return digits ? Number(digits[1]) : undefined
}

/**
 * The receive path of a datagram: decrypted by trial over the current theme's projects
 * (which acknowledges it), then applied. What no project opens is dropped unanswered.
 */
export function receiveData(fromSource: string, command: readonly number[]): void {
  const frame = decrypt(command, fromSource, currentTheme()?.projectInfoArr, websocketSend)
  if (frame.length === 0) return
  applyFrame(fromSource, frame)
}

/** Takes the device datagrams of the console channel from now on. */
export function superviseChannel(): void {
  receiveDevice(receiveData)
}

/** What the supervisor does with a received, decrypted and acknowledged frame. */
export function applyFrame(address: string, frame: Uint8Array): void {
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
      initRadio()
      break
  }
}

function onRadioAnswer(address: string, frame: Uint8Array): void {
  const answer = readRadioAnswer(frame)
  if (!answer) return
  const theme = currentTheme()
  if (!theme) return
  const coreId = answer.coreId
  const projectNumber = leadingNumber(answer.projectId)
  if (projectNumber === undefined) return
  const ofProject = (projectId: unknown) => leadingNumber(String(projectId)) === projectNumber

  for (const project of theme.projectInfoArr) {
    if (!ofProject(project.projectId)) continue
    for (const board of project.coreIdArr ?? []) {
      if (!sameValue(board.coreId, coreId)) continue
      // A board already online answered again: nothing of this answer is taken.
      if (board.idLine) return
      board.idLine = true
      board.url = address
      addHeart(address, project.projectId)
      sendGetData(address, project.projectId)
      cycleSend()
      isAllRadio()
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

// Data answers and peripheral states update every theme, not only the current one.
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
