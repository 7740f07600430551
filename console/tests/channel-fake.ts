// A stand-in for the page's WebSocket and a fresh page load of the console: tests drive the
// channel's events and read back every envelope the console sent. Test files that use it mock
// `../src/utils/notify`, so that its notices can be read back.
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import { useCommands } from '../src/stores/commands'
import { useStore } from '../src/stores/console'
import { usePage } from '../src/stores/page'
import { useSupervisor } from '../src/stores/supervisor'
import { notify } from '../src/utils/notify'
import * as startUp from '../src/utils/startUp'
import * as tools from '../src/utils/tools'
import type { Project } from '../src/utils/tools'
import * as webSocket from '../src/utils/webSocket'

export const TOKEN = '0123456789abcdef0123456789abcdef'

export class FakeSocket {
  static readonly CONNECTING = 0
  static readonly OPEN = 1
  static readonly CLOSING = 2
  static readonly CLOSED = 3
  static last: FakeSocket | undefined

  readyState = FakeSocket.CONNECTING
  sent: string[] = []
  onopen: ((event: unknown) => void) | null = null
  onerror: ((event: unknown) => void) | null = null
  onclose: ((event: unknown) => void) | null = null
  onmessage: ((event: { data: unknown }) => void) | null = null

  constructor(readonly url: string) {
    FakeSocket.last = this
  }
  send(text: string) {
    this.sent.push(text)
  }
  open() {
    this.readyState = FakeSocket.OPEN
    this.onopen?.({})
  }
  close() {
    this.readyState = FakeSocket.CLOSED
    this.onclose?.({})
  }
  receive(envelope: unknown) {
    this.onmessage?.({ data: typeof envelope === 'string' ? envelope : JSON.stringify(envelope) })
  }
}

/**
 * A fresh page load of the console: fresh stores (the channel, the supervisor's records,
 * timers, queues and message counter live there) over a fresh stand-in socket, as the given
 * edition (the build's when left out). For the flows that go through the channel; the
 * supervisor alone needs only a fresh Pinia and a fake sender.
 */
export function freshConsole(options: { online?: number } = {}) {
  FakeSocket.last = undefined
  vi.stubGlobal('WebSocket', FakeSocket)
  vi.stubGlobal('location', { search: `?token=${TOKEN}`, reload: vi.fn() })
  // The online edition asks the cloud; unit tests never reach a network (tests may stub their own).
  vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('no network in unit tests'))))
  setActivePinia(createPinia())
  if (options.online !== undefined) usePage().online = options.online
  vi.mocked(notify).mockClear()
  return {
    tools,
    webSocket,
    startUp,
    store: useStore(),
    supervisor: useSupervisor(),
    commands: useCommands(),
    notify: vi.mocked(notify),
  }
}

export type Console = ReturnType<typeof freshConsole>

/** An open channel, the supervisor taking the device traffic and `handler` the backend's answers. */
export function openChannel(k: Console, handler: (envelope: unknown) => void = () => {}): FakeSocket {
  k.webSocket.initWebSocket()
  k.supervisor.attach(k.webSocket.websocketSend)
  k.webSocket.receiveDevice(k.supervisor.receiveData)
  k.webSocket.receiveMessage(handler)
  const socket = FakeSocket.last!
  socket.open()
  socket.sent.length = 0
  return socket
}

export interface SentFrame {
  to: string
  type: number
  id: number
  projectId: string
  hex: string
}

/** The frames among the sent envelopes, opened by trial over `projects`. */
export function sentFrames(k: Console, socket: FakeSocket, projects: Project[]): SentFrame[] {
  const frames: SentFrame[] = []
  for (const text of socket.sent) {
    const envelope = JSON.parse(text)
    if (envelope.invokeMethod !== 'forwardData') continue
    const opened = k.tools.decryptByTrial(envelope.value.command, projects)
    if (!opened) throw new Error(`a frame no project opens: ${text}`)
    const { frame, projectId } = opened
    frames.push({
      to: envelope.value.deviceAddr,
      type: k.tools.frameType(frame),
      id: k.tools.byteArrayToInt32(frame, 6) >>> 0,
      projectId: String(projectId),
      hex: k.tools.bytesToHex(frame, ' '),
    })
  }
  return frames
}

const int32 = (value: number) => [24, 16, 8, 0].map((shift) => (value >>> shift) & 0xff)
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0))

/** Frames as a board sends them. */
export const boardFrame = {
  ack: (id: number) => [0x0001, id, []] as const,
  radioAnswer: (coreId: number, projectText: string, id = 900) => [0xff02, id, [...int32(coreId), ...ascii(projectText)]] as const,
  dataAnswer: (entryId: number, stage: number, kind = 0x04, id = 901) => [0x0006, id, [...int32(entryId), 0, kind, stage]] as const,
  peripheral: (boardAddr: number, bytes: number[], id = 902) => [0x0009, id, [boardAddr, ...bytes]] as const,
  reinit: (id = 903) => [0x000a, id, []] as const,
}

/** Delivers a board's frame to the console as the backend would, encrypted under `projectId`. */
export function fromBoard(
  k: Console,
  socket: FakeSocket,
  address: string,
  [type, id, body]: readonly [number, number, readonly number[]],
  projectId: string,
): void {
  const frame = k.tools.buildFrame(type, id, body)!
  const command = Array.from(k.tools.encrypt(frame, projectId)!)
  socket.receive({ invokeMethod: 'forwardData', value: { command, fromSource: address } })
}
