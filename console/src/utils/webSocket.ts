// Module `webSocket`: the console's end of the console channel. It sends actions for the
// backend and frames for the boards, and splits what arrives between two handlers that
// others register: device datagrams for the supervisor, everything else for the main
// screen. It knows neither of them, so received traffic flows one way only. A channel that
// closes is tried again with a growing wait; who watches it hears of the loss and the return.

import { usePage, type PageChannel } from '../stores/page'
import { channelToken } from './channel'
import { notify, type Notice } from './notify'
import { encrypt } from './tools/crypto'
import { reloadPage } from './leave'

export const WS_ADDRESS = 'ws://localhost:31001/ws'
/** Address text of every board; the backend turns it into the local broadcast addresses. */
export const EVERY_BOARD = '255.255.255.255'
export const VERSION = 'V1.2.0'

export const CONNECT_FAILED = '连接失败'
export const CONNECTION_CLOSED = '连接关闭'

export interface Envelope {
  invokeMethod?: unknown
  value?: unknown
  [key: string]: unknown
}

export type MessageHandler = (envelope: Envelope) => void
/** Receives a datagram a board sent: the sender's address text and the ciphertext bytes. */
export type DeviceHandler = (fromSource: string, command: readonly number[]) => void

/** Waits before each new try after the channel closed: doubling, then every 15 s. */
export const RECONNECT_MS = [1_000, 2_000, 4_000, 8_000, 15_000] as const
/** Upgrades refused in a row after which the page's token is taken as an old start's. */
export const REFUSED_LIMIT = 3

/** What the screens learn of the channel's life. */
export interface ChannelListener {
  /** the channel closed at `since` (Date.now() time) */
  lost(since: number): void
  /** open again after a loss that began at `since` */
  back(since: number): void
  /** the backend refused this page's token several times: Korvane was started anew */
  restarted(): void
}

export function version(): string {
  return VERSION
}

/** Edition flag: 1 online, 0 offline. */
export function onLine(): number {
  return usePage().online
}

/** The channel address, with the token the page was given (the backend refuses a page without it). */
export function channelAddress(token: string = channelToken()): string {
  return token ? `${WS_ADDRESS}?token=${token}` : WS_ADDRESS
}

/** Installs what hears of the channel's losses and returns. */
export function watchChannel(handler: ChannelListener): void {
  usePage().channel.listener = handler
}

export function initWebSocket(): void {
  const channel = usePage().channel
  const ws = new WebSocket(channelAddress())
  channel.socket = ws
  let opened = false
  ws.onopen = () => {
    opened = true
    channel.tries = 0
    channel.refused = 0
    channel.lossNotice?.close()
    channel.lossNotice = undefined
    const since = channel.lostSince
    channel.lostSince = undefined
    if (since !== undefined) channel.listener?.back(since)
    websocketSendSer('initWebSocket', '')
  }
  ws.onmessage = (event: MessageEvent) => onMessage(channel, event.data)
  ws.onerror = () => console.log(CONNECT_FAILED)
  // Also when the first connection never opened. The notice's click reloads the page; until
  // then the page tries again by itself.
  ws.onclose = () => {
    if (channel.socket !== ws) return
    console.log(CONNECTION_CLOSED)
    if (channel.lostSince === undefined) {
      channel.lostSince = Date.now()
      channel.lossNotice = notify('error', 'notify.webSocket', { permanent: true, onClick: reloadPage })
      channel.listener?.lost(channel.lostSince)
    }
    if (!opened) void countRefusal(channel)
    if (channel.refused < REFUSED_LIMIT) reconnect(channel)
  }
}

function reconnect(channel: PageChannel): void {
  if (channel.retry !== undefined) return
  const wait = RECONNECT_MS[Math.min(channel.tries, RECONNECT_MS.length - 1)] as number
  channel.tries++
  channel.retry = setTimeout(() => {
    channel.retry = undefined
    if (channel.refused < REFUSED_LIMIT) initWebSocket()
  }, wait)
}

/**
 * A WebSocket that never opened does not tell why. The backend answers plain HTTP while it
 * runs: an answer means it is there and refused the upgrade (a token of an earlier start).
 */
async function countRefusal(channel: PageChannel): Promise<void> {
  let answered: boolean
  try {
    await fetch(channelAddress().replace(/^ws:/, 'http:'), { mode: 'no-cors', cache: 'no-store' })
    answered = true
  } catch {
    answered = false
  }
  if (!answered) {
    channel.refused = 0
    return
  }
  if (++channel.refused !== REFUSED_LIMIT) return
  if (channel.retry !== undefined) clearTimeout(channel.retry)
  channel.retry = undefined
  channel.listener?.restarted()
}

/** Installs `handler` for every received envelope but the device traffic (the main screen's). */
export function receiveMessage(handler: MessageHandler): void {
  usePage().channel.messageHandler = handler
}

/** Installs `handler` for the device datagrams (the supervisor's). */
export function receiveDevice(handler: DeviceHandler): void {
  usePage().channel.deviceHandler = handler
}

function isOpen(ws: WebSocket | undefined): ws is WebSocket {
  return ws !== undefined && ws.readyState === WebSocket.OPEN
}

/**
 * Sends an action to the backend; without data the value holds the address alone. Gives
 * false, after the send-failed notice, when the channel is not open: the action is lost.
 */
export function websocketSendSer(action: string, data?: unknown): boolean {
  const { socket } = usePage().channel
  if (!isOpen(socket)) {
    notify('error', 'notify.webSocket1')
    return false
  }
  const value = data === undefined ? { deviceAddr: EVERY_BOARD } : { fileContent: data, deviceAddr: EVERY_BOARD }
  socket.send(JSON.stringify({ invokeMethod: action, value }))
  return true
}

/**
 * Sends an action whose value is given whole (the journal's actions take their own record,
 * not the `fileContent` form). Gives false, silently, when the channel is not open: the
 * close notice has said so already.
 */
export function websocketSendValue(action: string, value: Record<string, unknown>): boolean {
  const { socket } = usePage().channel
  if (!isOpen(socket)) return false
  socket.send(JSON.stringify({ invokeMethod: action, value }))
  return true
}

/**
 * Encrypts a frame under the project's key and hands it to the backend for `address`.
 * While the channel is not open the frame is dropped; the queue, if it holds it, tries
 * again on its own.
 */
export function websocketSend(address: string, frame: Uint8Array, projectId: unknown): void {
  const { socket } = usePage().channel
  if (!isOpen(socket)) {
    // Only a frame with neither type byte 4 = 00 nor byte 5 = 04 raises the notice. No frame
    // we build meets that, so a closed channel is announced by the close notice alone.
    if (frame[4] !== 0x00 && frame[5] !== 0x04) notify('error', 'notify.webSocket1')
    return
  }
  const command = encrypt(frame, projectId)
  if (!command) return
  socket.send(JSON.stringify({ invokeMethod: 'forwardData', value: { command: Array.from(command), deviceAddr: address } }))
}

function onMessage(channel: PageChannel, data: unknown): void {
  let envelope: unknown
  try {
    envelope = JSON.parse(String(data))
  } catch {
    return
  }
  if (typeof envelope !== 'object' || envelope === null) return
  const { invokeMethod, value } = envelope as Envelope
  if (invokeMethod !== 'forwardData') {
    channel.messageHandler?.(envelope as Envelope)
    return
  }
  const { fromSource, command } = (value ?? {}) as { fromSource?: unknown; command?: unknown }
  if (typeof fromSource !== 'string' || !Array.isArray(command)) return
  channel.deviceHandler?.(fromSource, command)
}
