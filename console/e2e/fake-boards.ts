// Boards and a backend stood in by the page's own WebSocket route, for what needs no real
// network: the screenshots' fixed states and the event-thread benchmark. Frames are built
// and encrypted here independently of the console's code, as a board would.
import { createCipheriv, createDecipheriv } from 'node:crypto'
import type { Page, WebSocketRoute } from '@playwright/test'
import { DEFAULT_SETTINGS } from '../build/settings'
import { shopDocument, type LabShop } from '../../tools/cloudsim/shop.mjs'

const int32 = (value: number) => [24, 16, 8, 0].map((shift) => (value >>> shift) & 0xff)
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0))

function crc16(bytes: number[]): number {
  let crc = 0xffff
  for (const byte of bytes) {
    crc ^= byte
    for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1
  }
  return crc
}

export function frame(type: number, id: number, body: number[]): number[] {
  const length = 12 + body.length
  const head = [0x7e, 0xe7, ((length - 4) >> 8) & 0xff, (length - 4) & 0xff, (type >> 8) & 0xff, type & 0xff, ...int32(id)]
  const bytes = [...head, ...body]
  const crc = crc16(bytes)
  return [...bytes, crc & 0xff, crc >> 8]
}

function keyOf(projectId: string): Buffer {
  const key = Buffer.from(DEFAULT_SETTINGS.KORVANE_AES_KEY, 'hex')
  Buffer.from(ascii(projectId)).copy(key)
  return key
}
const IV = Buffer.from(DEFAULT_SETTINGS.KORVANE_AES_IV, 'hex')

export function encrypt(plain: number[], projectId: string): number[] {
  const cipher = createCipheriv('aes-128-cbc', keyOf(projectId), IV)
  return [...Buffer.concat([cipher.update(Buffer.from(plain)), cipher.final()])]
}

function decrypt(command: number[], projectId: string): number[] | null {
  try {
    const decipher = createDecipheriv('aes-128-cbc', keyOf(projectId), IV)
    return [...Buffer.concat([decipher.update(Buffer.from(command)), decipher.final()])]
  } catch {
    return null
  }
}

let counter = 1000
export const boardFrame = {
  radioAnswer: (coreId: number, projectId: string) => frame(0xff02, ++counter, [...int32(coreId), ...ascii(projectId)]),
  dataAnswer: (entryId: number, stage: number) => frame(0x0006, ++counter, [...int32(entryId), 0, 0x04, stage]),
  peripheral: (boardAddr: number, states: number[]) => frame(0x0009, ++counter, [boardAddr, ...states]),
}

export interface FakeBackend {
  /** sends a board's frame to the page, as the backend forwards a datagram */
  fromBoard(address: string, plain: number[], projectId: string): void
  /** every envelope the page sent */
  received: { invokeMethod: string; value: unknown }[]
  /** the events appended so far, as stored */
  journal: { ts: number; theme: string; kind: string; data?: Record<string, unknown> }[]
  route(): WebSocketRoute
  /** a muted board acknowledges nothing until unmuted */
  mute(address: string, muted: boolean): void
  /** the boards (address texts) whose heartbeat has been acknowledged */
  heartbeatsAnswered: Set<string>
}

/** A shop's room settings as the backend stores them (absent members take their defaults). */
export type StoredRooms = Record<string, Record<string, unknown>>

/**
/**
 * Answers the page's console channel: the stored document, success for every store, a journal
 * of today that starts empty (appends are stored, stamped now, and a read finds them), and the
 * room settings given (none stored when absent). The boards of `boards` (address text to
 * project) acknowledge every frame sent to them.
 */
/** A time's local day as the journal names its files, YYYYMMDD. */
function dayOf(ts: number): string {
  const d = new Date(ts)
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`
}

export async function fakeBackend(
  page: Page,
  storedDocument: unknown,
  boards: Record<string, string> = {},
  rooms?: StoredRooms,
  /** the backend's clock, which stamps the journal: the page's when the test sets it */
  now: () => number = Date.now,
): Promise<FakeBackend> {
  let socket: WebSocketRoute | undefined
  const received: FakeBackend['received'] = []
  const journal: FakeBackend['journal'] = []
  const muted = new Set<string>()
  const heartbeatsAnswered = new Set<string>()
  let settings: { shopName: string; displayNetwork: unknown; rooms: StoredRooms } | null = rooms ? { shopName: '', displayNetwork: { address: '', enabled: false }, rooms } : null
  const answer = (ws: WebSocketRoute, invokeMethod: string, value: unknown) => ws.send(JSON.stringify({ invokeMethod, value }))
  await page.routeWebSocket(/ws:\/\/localhost:31001\/ws/, (ws) => {
    socket = ws
    ws.onMessage((message) => {
      const envelope = JSON.parse(String(message))
      received.push(envelope)
      if (envelope.invokeMethod === 'initWebSocket') {
        ws.send(JSON.stringify({ invokeMethod: 'initWebSocket', value: storedDocument === undefined ? null : { fileContent: JSON.stringify(storedDocument) } }))
      } else if (envelope.invokeMethod === 'initConfig') {
        ws.send(JSON.stringify({ invokeMethod: 'initConfig', value: { message: 'ok', success: true } }))
      } else if (envelope.invokeMethod === 'appendJournal') {
        const { theme, kind, data, request } = envelope.value
        const event = { ts: now(), theme, kind, ...(data ? { data } : {}) }
        journal.push(event)
        answer(ws, 'appendJournal', { event, request, success: true })
      } else if (envelope.invokeMethod === 'readJournal') {
        // Offsets are the events' places in the day: the page only hands back an answer's `next`.
        const { date, from = 0, request } = envelope.value
        const day = journal.filter((event) => dayOf(event.ts) === (date ?? dayOf(now())))
        answer(ws, 'readJournal', { date, events: day.slice(from), from, more: false, next: day.length, request, success: true })
      } else if (envelope.invokeMethod === 'readRoomSettings' || envelope.invokeMethod === 'saveRoomSettings') {
        const { shop, request, rooms: saved, ...own } = envelope.value
        if (envelope.invokeMethod === 'saveRoomSettings') settings = { shopName: '', displayNetwork: { address: '', enabled: false }, ...settings, ...own, rooms: { ...settings?.rooms, ...saved } }
        answer(ws, envelope.invokeMethod, { request, settings, shop, success: true })
      } else if (envelope.invokeMethod === 'forwardData') {
        const { command, deviceAddr } = envelope.value as { command: number[]; deviceAddr: string }
        const projectId = muted.has(deviceAddr) ? undefined : boards[deviceAddr]
        const plain = projectId === undefined ? null : decrypt(command, projectId)
        // Not for an acknowledgement (type 0x0001).
        if (plain && !(plain[4] === 0 && plain[5] === 1)) {
          const id = (plain[6]! << 24) | (plain[7]! << 16) | (plain[8]! << 8) | plain[9]!
          const ack = frame(0x0001, id >>> 0, [])
          ws.send(JSON.stringify({ invokeMethod: 'forwardData', value: { command: encrypt(ack, projectId!), fromSource: deviceAddr } }))
          if (plain[4] === 0 && plain[5] === 4) heartbeatsAnswered.add(deviceAddr)
        }
      }
    })
  })
  return {
    received,
    journal,
    heartbeatsAnswered,
    route: () => socket!,
    mute(address, on) {
      if (on) muted.add(address)
      else muted.delete(address)
    },
    fromBoard(address, plain, projectId) {
      socket!.send(JSON.stringify({ invokeMethod: 'forwardData', value: { command: encrypt(plain, projectId), fromSource: address } }))
    },
  }
}

/** A lab shop ({shopInfo, themes}) as the backend stores it: each theme its group's default. */
export const storedShop = (shop: LabShop) => shopDocument(shop)
