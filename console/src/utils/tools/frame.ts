// Device frames: 7E E7, length (N - 4), message type, message identifier, body,
// CRC-16/MODBUS low byte then high byte. The builders only make bytes; queueing and
// sending belong to the supervisor.

import { byteArrayToInt16, byteArrayToInt32, byteToString, int16ToByteArray, int32ToByteArray, toBytes } from './bytes'
import { usMBCRC16 } from './crc'
import type { Entry } from './types'

export const HEADER_0 = 0x7e
export const HEADER_1 = 0xe7
/** Header, length, type, identifier and CRC: a frame with an empty body. */
export const MIN_FRAME_LENGTH = 12

export const MSG_ACK = 0x0001
export const MSG_STAGE = 0x0003
export const MSG_HEART = 0x0004
/** Data request from the console, data answer from a board. */
export const MSG_DATA = 0x0006
/** Relay and audio commands share one type and shape. */
export const MSG_OUTPUT = 0x0008
export const MSG_PERIPHERAL_STATE = 0x0009
export const MSG_REINIT = 0x000a
export const MSG_RADIO_ANSWER = 0xff02
export const MSG_RADIO = 0xff04

// Fixed values of the audio and relay commands.
const RELAY_STORAGE_INDEX = 255
const AUDIO_VOLUME = 80
const AUDIO_STORAGE_INDICES = [0, 1, 2, 3, 4]

/**
 * The console's message counter: 0 at page load, advanced before each new frame; frames
 * carry its low 32 bits.
 */
export class MessageCounter {
  constructor(private value = 0) {}

  next(): number {
    this.value = (this.value + 1) % 0x1_0000_0000
    return this.value
  }
}

function int32Bytes(value: number): number[] {
  return [0, 1, 2, 3].map((i) => int32ToByteArray(i, value))
}

/**
 * A whole frame around `body`. Null when any value is not a byte 0..255: such a frame is
 * dropped rather than sent wrapped or empty.
 */
export function buildFrame(type: number, messageId: number, body: ArrayLike<number>): Uint8Array | null {
  const length = MIN_FRAME_LENGTH + body.length
  const head = [
    HEADER_0,
    HEADER_1,
    int16ToByteArray(0, length - 4),
    int16ToByteArray(1, length - 4),
    int16ToByteArray(0, type),
    int16ToByteArray(1, type),
    ...int32Bytes(messageId),
  ]
  const bytes = toBytes([...head, ...Array.from(body)])
  if (!bytes) return null
  const frame = new Uint8Array(length)
  frame.set(bytes)
  const [crcLo, crcHi] = usMBCRC16(frame, length - 2)
  frame[length - 2] = crcLo
  frame[length - 1] = crcHi
  return frame
}

export function frameType(frame: ArrayLike<number>): number {
  return byteArrayToInt16(frame, 4)
}

/** Stage command for a game or combination: entry `id`, then the stage. */
export function buildGame(messageId: number, entry: Pick<Entry, 'id'>, stage: number): Uint8Array | null {
  return buildFrame(MSG_STAGE, messageId, [...int32Bytes(Number(entry.id)), stage])
}

/** Relay command; `state` is 0 (off) or 255 (on). */
export function buildRelay(
  messageId: number,
  entry: Pick<Entry, 'coreId' | 'addrObj'>,
  state: number,
): Uint8Array | null {
  const boardAddr = entry.addrObj?.boardAddr as number
  const port = entry.addrObj?.portAddr as number
  return buildFrame(MSG_OUTPUT, messageId, [
    ...int32Bytes(Number(entry.coreId)),
    boardAddr,
    2,
    port,
    state,
    2,
    RELAY_STORAGE_INDEX,
    port - 1,
  ])
}

/** Audio command: folder, file, play count (1 when absent or 0), fixed volumes. */
export function buildMusic(messageId: number, entry: Pick<Entry, 'coreId' | 'addrObj' | 'musicObj'>): Uint8Array | null {
  const music = entry.musicObj
  return buildFrame(MSG_OUTPUT, messageId, [
    ...int32Bytes(Number(entry.coreId)),
    entry.addrObj?.boardAddr as number,
    5,
    music?.dirx as number,
    music?.numx as number,
    music?.times || 1,
    AUDIO_VOLUME,
    AUDIO_VOLUME,
    AUDIO_STORAGE_INDICES.length,
    ...AUDIO_STORAGE_INDICES,
  ])
}

export function buildRadio(messageId: number): Uint8Array {
  return buildFrame(MSG_RADIO, messageId, []) as Uint8Array
}

export function buildHeart(messageId: number): Uint8Array {
  return buildFrame(MSG_HEART, messageId, []) as Uint8Array
}

export function buildGetData(messageId: number): Uint8Array {
  return buildFrame(MSG_DATA, messageId, []) as Uint8Array
}

/**
 * Acknowledgement of a received frame, echoing its identifier. Null for an
 * acknowledgement: answering those would never end.
 */
export function buildReturn(received: ArrayLike<number>): Uint8Array | null {
  if (received.length < MIN_FRAME_LENGTH || frameType(received) === MSG_ACK) return null
  return buildFrame(MSG_ACK, byteArrayToInt32(received, 6), [])
}

/** Frame check: header, length field, CRC, in that order. The type is not checked. */
export function parseData(bytes: ArrayLike<number>): boolean {
  const n = bytes.length
  if (n < MIN_FRAME_LENGTH) return false
  if (bytes[0] !== HEADER_0 || bytes[1] !== HEADER_1) return false
  if (bytes[2] !== int16ToByteArray(0, n - 4) || bytes[3] !== int16ToByteArray(1, n - 4)) return false
  const [crcLo, crcHi] = usMBCRC16(bytes, n - 2)
  return bytes[n - 2] === crcLo && bytes[n - 1] === crcHi
}

// Readers of the frames boards send: each layout is named here once, for the supervisor and
// for the tests that check it against the shared worked frames. They give null when the
// frame is too short to hold its fields; the frame check (parseData) has already passed.

/** Discovery answer: board `coreId` (4 bytes), then the project identifier as text. */
export interface RadioAnswer {
  coreId: number
  projectId: string
}

export function readRadioAnswer(frame: Uint8Array): RadioAnswer | null {
  if (frame.length < 16) return null
  return { coreId: byteArrayToInt32(frame, 10), projectId: byteToString(frame.subarray(14, frame.length - 2)) }
}

/** Data answer: entry id (4 bytes), a zero byte, the kind of data, its value. */
export interface DataAnswer {
  entryId: number
  kind: number
  stage: number
}

/** Kind of a data answer that carries an entry's stage. */
export const DATA_KIND_STAGE = 0x04

export function readDataAnswer(frame: Uint8Array): DataAnswer | null {
  if (frame.length < 19) return null
  return { entryId: byteArrayToInt32(frame, 10), kind: frame[15] as number, stage: frame[16] as number }
}

/**
 * Peripheral state: the unit's address, then its state bytes. A relay unit has one byte per
 * port (port n at index n - 1); an audio unit has status, folder and file.
 */
export interface PeripheralState {
  boardAddr: number
  states: Uint8Array
}

export function readPeripheralState(frame: Uint8Array): PeripheralState | null {
  if (frame.length < MIN_FRAME_LENGTH + 1) return null
  return { boardAddr: frame[10] as number, states: frame.subarray(11, frame.length - 2) }
}

/** Audio status of a playing track. */
export const AUDIO_PLAYING = 0xa2

/** An audio unit's report: status, folder and file; null when the frame holds fewer. */
export function audioState(state: PeripheralState): { status: number; dirx: number; numx: number } | null {
  const s = state.states
  if (s.length < 3) return null
  return { status: s[0] as number, dirx: s[1] as number, numx: s[2] as number }
}

/** A relay port's state (ports count from 1); undefined for a port the frame does not hold. */
export function relayState(state: PeripheralState, port: number): number | undefined {
  return Number.isInteger(port) && port >= 1 ? state.states[port - 1] : undefined
}
