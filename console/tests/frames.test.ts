import { describe, expect, it, vi } from 'vitest'
import {
  BYTE_RANGE_ERROR,
  MessageCounter,
  buildFrame,
  buildGame,
  buildGetData,
  buildHeart,
  buildMusic,
  buildRadio,
  buildRelay,
  buildReturn,
  byteArrayToInt16,
  byteArrayToInt32,
  byteToString,
  bytesToHex,
  hexToBytes,
  int16ToByteArray,
  int32ToByteArray,
  audioState,
  parseData,
  readDataAnswer,
  readPeripheralState,
  readRadioAnswer,
  relayState,
  usMBCRC16,
  type Entry,
} from '../src/utils/tools'
import { frameHex, vectors, type FrameVector } from './vectors'

function build(vector: FrameVector): Uint8Array | null {
  const b = vector.build!
  const id = b.messageId ?? 0
  const entry = b.entry as Entry
  switch (b.frame) {
    case 'heart':
      return buildHeart(id)
    case 'radio':
      return buildRadio(id)
    case 'getData':
      return buildGetData(id)
    case 'return':
      return buildReturn(hexToBytes(frameHex(b.answers!)))
    case 'relay':
      return buildRelay(id, entry, b.state!)
    case 'music':
      return buildMusic(id, entry)
    case 'game':
      return buildGame(id, entry, b.stage!)
  }
}

// Frames the console sends are read back by offset, as a board does; frames boards send
// through the console's own readers.
function readFields(frame: Uint8Array, type: number): Record<string, unknown> {
  switch (type) {
    case 0x0003:
      return { entryId: byteArrayToInt32(frame, 10), stage: frame[14] }
    case 0x0008: {
      const dataLength = frame[15]!
      const count = frame[16 + dataLength]!
      return {
        coreId: byteArrayToInt32(frame, 10),
        boardAddr: frame[14],
        data: [...frame.subarray(16, 16 + dataLength)],
        storageIndices: [...frame.subarray(17 + dataLength, 17 + dataLength + count)],
      }
    }
    case 0xff02:
      return { ...readRadioAnswer(frame) }
    case 0x0006:
      return { ...readDataAnswer(frame) }
    case 0x0009: {
      const state = readPeripheralState(frame)!
      return { boardAddr: state.boardAddr, states: [...state.states] }
    }
    default:
      return {}
  }
}

describe('worked frames', () => {
  it.each(vectors.frames.filter((v) => v.build))('$name is built byte for byte', (vector) => {
    expect(bytesToHex(build(vector)!, ' ')).toBe(vector.hex)
  })

  it.each(vectors.frames)('$name passes the check and reads back its fields', (vector) => {
    const frame = hexToBytes(vector.hex)
    expect(parseData(frame)).toBe(true)
    expect(byteArrayToInt16(frame, 2)).toBe(vector.length)
    expect(byteArrayToInt16(frame, 4)).toBe(vector.type)
    expect(byteArrayToInt32(frame, 6)).toBe(vector.messageId)
    expect(readFields(frame, vector.type)).toEqual(vector.fields)
  })

  it('board frames rebuild from their fields', () => {
    const answer = vectors.frames.find((v) => v.name === 'discovery answer')!
    const body = [0, 0, 1, 2, ...'1001'].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c))
    expect(bytesToHex(buildFrame(answer.type, answer.messageId, body)!, ' ')).toBe(answer.hex)
  })
})

describe('readers of board frames', () => {
  it.each([
    ['discovery answer short of its board id', readRadioAnswer, buildFrame(0xff02, 1, [0, 0, 1])!, null],
    ['discovery answer without a project', readRadioAnswer, buildFrame(0xff02, 1, [0, 0, 1, 2])!, { coreId: 258, projectId: '' }],
    ['discovery answer with one project digit', readRadioAnswer, buildFrame(0xff02, 1, [0, 0, 1, 2, 0x37])!, { coreId: 258, projectId: '7' }],
    ['data answer one byte short', readDataAnswer, buildFrame(0x0006, 1, [0, 0, 0, 1, 0, 4])!, null],
    ['peripheral state without its unit', readPeripheralState, buildFrame(0x0009, 1, [])!, null],
  ] as const)('%s', (_, reader, frame, want) => {
    const got = (reader as (f: Uint8Array) => unknown)(frame)
    expect(got === null ? null : JSON.parse(JSON.stringify(got, (_k, v) => (v instanceof Uint8Array ? [...v] : v)))).toEqual(want)
  })

  it.each([
    [[255, 0, 3], 1, 255],
    [[255, 0, 3], 3, 3],
    [[255, 0, 3], 4, undefined],
    [[255, 0, 3], 0, undefined],
    [[], 1, undefined],
  ])('relay states %j: port %i reads %s', (states, port, want) => {
    expect(relayState(readPeripheralState(buildFrame(0x0009, 1, [1, ...states])!)!, port)).toBe(want)
  })

  it('an audio state needs status, folder and file', () => {
    expect(audioState(readPeripheralState(buildFrame(0x0009, 1, [2, 162, 1, 4])!)!)).toEqual({ status: 162, dirx: 1, numx: 4 })
    expect(audioState(readPeripheralState(buildFrame(0x0009, 1, [2, 162, 1])!)!)).toBeNull()
  })
})

describe('frame check', () => {
  it.each(vectors.invalid)('$name fails', ({ hex }) => {
    expect(parseData(hexToBytes(hex))).toBe(false)
  })

  it('any message type passes', () => {
    expect(parseData(buildFrame(0x1234, 1, [1, 2, 3])!)).toBe(true)
  })
})

describe('usMBCRC16', () => {
  it('gives the CRC-16/MODBUS check value, low byte first', () => {
    const ascii = [...vectors.crcCheck.ascii].map((c) => c.charCodeAt(0))
    const [lo, hi] = usMBCRC16(ascii, ascii.length)
    expect(((hi << 8) | lo).toString(16).toUpperCase()).toBe(vectors.crcCheck.crc)
  })

  it('covers only the first count bytes', () => {
    const ascii = [...'123456789xyz'].map((c) => c.charCodeAt(0))
    expect(usMBCRC16(ascii, 9)).toEqual([0x37, 0x4b])
  })
})

describe('byte conversions', () => {
  it.each([
    [0, 0x1234, 0x12],
    [1, 0x1234, 0x34],
    [2, 0x1234, 0],
    [-1, 0x1234, 0],
  ])('int16ToByteArray(%i, %i) = %i', (index, value, byte) => {
    expect(int16ToByteArray(index, value)).toBe(byte)
  })

  it.each([
    [0, 0x12345678, 0x12],
    [1, 0x12345678, 0x34],
    [2, 0x12345678, 0x56],
    [3, 0x12345678, 0x78],
    [4, 0x12345678, 0],
    [0, -1, 0xff],
    [3, 0x1_0000_0005, 5],
  ])('int32ToByteArray(%i, %i) = %i', (index, value, byte) => {
    expect(int32ToByteArray(index, value)).toBe(byte)
  })

  it.each([
    ['00 00 01 02', 258],
    ['7F FF FF FF', 0x7fffffff],
    ['80 00 00 00', -0x80000000],
    ['FF FF FF FE', -2],
  ])('byteArrayToInt32(%s) = %i', (hex, value) => {
    expect(byteArrayToInt32(hexToBytes(hex))).toBe(value)
  })

  it('byteArrayToInt16 and byteToString read bytes as they are', () => {
    expect(byteArrayToInt16([0xff, 0x02])).toBe(0xff02)
    expect(byteToString([0x30, 0x30, 0x31, 0xe4, 0xb8])).toBe('001\u00e4\u00b8')
  })
})

describe('message counter', () => {
  it('starts at 0, advances before each frame and writes its low 32 bits', () => {
    expect(new MessageCounter().next()).toBe(1)
    const counter = new MessageCounter(0xfffffffe)
    expect(counter.next()).toBe(0xffffffff)
    expect(counter.next()).toBe(0)
    expect(bytesToHex(buildHeart(0xffffffff).subarray(6, 10))).toBe('FFFFFFFF')
  })
})

describe('builders', () => {
  it('an acknowledgement is never acknowledged', () => {
    expect(buildReturn(hexToBytes(frameHex('acknowledgement')))).toBeNull()
  })

  it('acknowledges any other frame, unknown types included', () => {
    const odd = buildFrame(0x7777, 0xa1b2c3d4, [9])!
    expect(bytesToHex(buildReturn(odd)!.subarray(4, 10))).toBe('0001A1B2C3D4')
  })

  it('a play count of 0 is sent as 1', () => {
    const entry = { coreId: 1, addrObj: { boardAddr: 2, portAddr: 1 }, musicObj: { dirx: 1, numx: 4, times: 0 } } as Entry
    expect(buildMusic(1, entry)![18]).toBe(1)
  })

  it.each([
    ['relay on port 0', () => buildRelay(1, { coreId: 1, addrObj: { boardAddr: 1, portAddr: 0 } } as Entry, 255)],
    ['state 256', () => buildRelay(1, { coreId: 1, addrObj: { boardAddr: 1, portAddr: 1 } } as Entry, 256)],
    ['stage -1', () => buildGame(1, { id: 1 } as Entry, -1)],
    ['audio without folder', () => buildMusic(1, { coreId: 1, addrObj: { boardAddr: 1, portAddr: 1 } } as Entry)],
  ])('%s: the frame is dropped with the developer-log line', (_, make) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(make()).toBeNull()
    expect(log).toHaveBeenCalledWith(BYTE_RANGE_ERROR)
    log.mockRestore()
  })
})
