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
  route(): WebSocketRoute
  /** a muted board acknowledges nothing until unmuted */
  mute(address: string, muted: boolean): void
}

/**
 * Answers the page's console channel: the stored document, and success for every store.
 * The boards of `boards` (address text to project) acknowledge every frame sent to them.
 * With `journal`, appends are stored (stamped now) and answered, and a read finds them.
 */
export async function fakeBackend(page: Page, storedDocument: unknown, boards: Record<string, string> = {}, options: { journal?: boolean } = {}): Promise<FakeBackend> {
  const journal: Record<string, unknown>[] = []
  let socket: WebSocketRoute | undefined
  const received: FakeBackend['received'] = []
  const muted = new Set<string>()
  await page.routeWebSocket(/ws:\/\/localhost:31001\/ws/, (ws) => {
    socket = ws
    ws.onMessage((message) => {
      const envelope = JSON.parse(String(message))
      received.push(envelope)
      if (envelope.invokeMethod === 'initWebSocket') {
        ws.send(JSON.stringify({ invokeMethod: 'initWebSocket', value: storedDocument === undefined ? null : { fileContent: JSON.stringify(storedDocument) } }))
      } else if (options.journal && envelope.invokeMethod === 'appendJournal') {
        const { request, ...event } = envelope.value as Record<string, unknown>
        const stored = { ...event, ts: Date.now() }
        journal.push(stored)
        ws.send(JSON.stringify({ invokeMethod: 'appendJournal', value: { success: true, event: stored, ...(request ? { request } : {}) } }))
      } else if (options.journal && envelope.invokeMethod === 'readJournal') {
        const { date, request } = envelope.value as { date: string; request: string }
        ws.send(JSON.stringify({ invokeMethod: 'readJournal', value: { success: true, date, request, events: journal, more: false } }))
      } else if (envelope.invokeMethod === 'initConfig') {
        ws.send(JSON.stringify({ invokeMethod: 'initConfig', value: { message: 'ok', success: true } }))
      } else if (envelope.invokeMethod === 'forwardData') {
        const { command, deviceAddr } = envelope.value as { command: number[]; deviceAddr: string }
        const projectId = muted.has(deviceAddr) ? undefined : boards[deviceAddr]
        const plain = projectId === undefined ? null : decrypt(command, projectId)
        // Not for an acknowledgement (type 0x0001).
        if (plain && !(plain[4] === 0 && plain[5] === 1)) {
          const id = (plain[6]! << 24) | (plain[7]! << 16) | (plain[8]! << 8) | plain[9]!
          const ack = frame(0x0001, id >>> 0, [])
          ws.send(JSON.stringify({ invokeMethod: 'forwardData', value: { command: encrypt(ack, projectId!), fromSource: deviceAddr } }))
        }
      }
    })
  })
  return {
    received,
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
