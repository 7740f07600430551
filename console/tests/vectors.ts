// The shared vector file, also read by the board simulator's tests.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import type { AddrObj, MusicObj } from '../src/utils/tools'

export interface FrameVector {
  name: string
  hex: string
  length: number
  type: number
  messageId: number
  build?: {
    frame: 'heart' | 'radio' | 'return' | 'relay' | 'music' | 'game' | 'getData'
    messageId?: number
    answers?: string
    entry?: { id?: number; coreId?: number; addrObj?: AddrObj; musicObj?: MusicObj }
    state?: number
    stage?: number
  }
  fields: Record<string, unknown>
}

export interface Vectors {
  crcCheck: { ascii: string; crc: string }
  frames: FrameVector[]
  invalid: { name: string; hex: string }[]
  encryption: {
    baseKey: string
    iv: string
    vectors: { frame: string; projectId: string; key: string; ciphertext: string }[]
  }
}

const file = fileURLToPath(new URL('../../tools/vectors/frames.json', import.meta.url))
export const vectors: Vectors = JSON.parse(readFileSync(file, 'utf8'))

export function frameHex(name: string): string {
  const vector = vectors.frames.find((f) => f.name === name)
  if (!vector) throw new Error(`no vector ${name}`)
  return vector.hex
}
