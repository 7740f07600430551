// Module `webSocket`: the console's end of the console channel. It sends actions for the
// backend and frames for the boards, and splits what arrives between two handlers that
// others register: device datagrams for the supervisor, everything else for the main
// screen. It knows neither of them, so received traffic flows one way only. A channel that
// closes is tried again with a growing wait; who watches it hears of the loss and the return.

import { KORVANE_ONLINE } from '../settings'
import { channelToken } from './channel'
import { notify, type Notice } from './notify'
import { encrypt } from './tools/crypto'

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

// The newest connection; after a close the page tries again by itself.
let socket: WebSocket | undefined
let messageHandler: MessageHandler | undefined
let deviceHandler: DeviceHandler | undefined
let listener: ChannelListener | undefined
let lostSince: number | undefined
let lossNotice: Notice | undefined
let tries = 0
let refused = 0
let retry: ReturnType<typeof setTimeout> | undefined

export function version(): string {
  return VERSION
}

/** Edition flag: 1 online, 0 offline. */
export function onLine(): number {
  return KORVANE_ONLINE
}

/** The channel address, with the token the page was given (the backend refuses a page without it). */
export function channelAddress(token: string = channelToken()): string {
  return token ? `${WS_ADDRESS}?token=${token}` : WS_ADDRESS
}

/** Installs what hears of the channel's losses and returns. */
export function watchChannel(handler: ChannelListener): void {
  listener = handler
}

export function initWebSocket(): void {
  const ws = new WebSocket(channelAddress())
  socket = ws
  let opened = false
  ws.onopen = () => {
    opened = true
    tries = 0
    refused = 0
    lossNotice?.close()
    lossNotice = undefined
    const since = lostSince
    lostSince = undefined
    if (since !== undefined) listener?.back(since)
    websocketSendSer('initWebSocket', '')
  }
  ws.onmessage = (event: MessageEvent) => onMessage(event.data)
  ws.onerror = () => console.log(CONNECT_FAILED)
  // Also when the first connection never opened. The notice's click reloads the page; until
  // then the page tries again by itself.
  ws.onclose = () => {
    if (socket !== ws) return
    console.log(CONNECTION_CLOSED)
    if (lostSince === undefined) {
      lostSince = Date.now()
      lossNotice = notify('error', 'notify.webSocket', { permanent: true, onClick: () => location.reload() })
      listener?.lost(lostSince)
    }
    if (!opened) void countRefusal()
    if (refused < REFUSED_LIMIT) reconnect()
  }
}

function reconnect(): void {
  if (retry !== undefined) return
  const wait = RECONNECT_MS[Math.min(tries, RECONNECT_MS.length - 1)] as number
  tries++
  retry = setTimeout(() => {
    retry = undefined
    if (refused < REFUSED_LIMIT) initWebSocket()
  }, wait)
}

/**
 * A WebSocket that never opened does not tell why. The backend answers plain HTTP while it
 * runs: an answer means it is there and refused the upgrade (a token of an earlier start).
 */
async function countRefusal(): Promise<void> {
  let answered: boolean
  try {
    await fetch(channelAddress().replace(/^ws:/, 'http:'), { mode: 'no-cors', cache: 'no-store' })
    answered = true
  } catch {
    answered = false
  }
  if (!answered) {
    refused = 0
    return
  }
  if (++refused !== REFUSED_LIMIT) return
  if (retry !== undefined) clearTimeout(retry)
  retry = undefined
  listener?.restarted()
}

/** Installs `handler` for every received envelope but the device traffic (the main screen's). */
export function receiveMessage(handler: MessageHandler): void {
  messageHandler = handler
}

/** Installs `handler` for the device datagrams (the supervisor's). */
export function receiveDevice(handler: DeviceHandler): void {
  deviceHandler = handler
}

function isOpen(ws: WebSocket | undefined): ws is WebSocket {
  return ws !== undefined && ws.readyState === WebSocket.OPEN
}

/**
 * Sends an action to the backend; without data the value holds the address alone. Gives
 * false, after the send-failed notice, when the channel is not open: the action is lost.
 */
export function websocketSendSer(action: string, data?: unknown): boolean {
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

function onMessage(data: unknown): void {
  let envelope: unknown
  try {
    envelope = JSON.parse(String(data))
  } catch {
    return
  }
  if (typeof envelope !== 'object' || envelope === null) return
  const { invokeMethod, value } = envelope as Envelope
  if (invokeMethod !== 'forwardData') {
    messageHandler?.(envelope as Envelope)
    return
  }
  const { fromSource, command } = (value ?? {}) as { fromSource?: unknown; command?: unknown }
  if (typeof fromSource !== 'string' || !Array.isArray(command)) return
  deviceHandler?.(fromSource, command)
}
