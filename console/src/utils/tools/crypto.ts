// Frame encryption: AES-CBC with a fixed IV under a per-project key. A datagram does not
// say which project sent it: the supervisor tries the project last seen at its sender's
// address first, then the shop's projects by trial.

import { cbc, unsafe } from '@noble/ciphers/aes'
import { KORVANE_AES_IV, KORVANE_AES_KEY } from '../../settings'
import { hexToBytes, toBytes } from './bytes'
import { HEADER_0, HEADER_1, parseData } from './frame'
import type { Id, Project } from './types'

export const BLOCK_SIZE = 16
export const DECRYPT_ERROR = '解密错误'

const BASE_KEY = hexToBytes(KORVANE_AES_KEY)
const IV = hexToBytes(KORVANE_AES_IV)
const IV_WORDS = new Uint32Array(IV.slice().buffer)

/**
 * Key of a project: its identifier's character codes over the leading bytes of the base
 * key; an identifier longer than 16 characters is the whole key (24 or 32 characters give
 * AES-192 or AES-256). No identifier, or one that is not text, keeps the base key. Null
 * when the identifier cannot make a key: a code above 255, or a length AES has no size for.
 */
export function projectKey(projectId: unknown): Uint8Array | null {
  const key = BASE_KEY.slice()
  if (typeof projectId !== 'string') return key
  if (projectId.length > BLOCK_SIZE && projectId.length !== 24 && projectId.length !== 32) return null
  const codes = new Uint8Array(projectId.length)
  for (let k = 0; k < projectId.length; k++) {
    const code = projectId.charCodeAt(k)
    if (code > 255) return null
    codes[k] = code
  }
  if (codes.length > BLOCK_SIZE) return codes
  key.set(codes)
  return key
}

/** AES-CBC with PKCS#7 padding; the key length (16, 24, 32) picks AES-128/192/256. */
export function aesEncrypt(key: Uint8Array, iv: Uint8Array, plain: Uint8Array): Uint8Array {
  return cbcEncrypt(unsafe.expandKeyLE(key), new Uint32Array(iv.slice().buffer), plain)
}

// AES-CBC encryption under a key schedule, PKCS#7 padded (a whole block of padding after a
// whole number of blocks).
function cbcEncrypt(schedule: Uint32Array, iv: Uint32Array, plain: Uint8Array): Uint8Array {
  const pad = BLOCK_SIZE - (plain.length % BLOCK_SIZE)
  const out = new Uint8Array(plain.length + pad)
  out.set(plain)
  out.fill(pad, plain.length)
  const w = new Uint32Array(out.buffer)
  let s0 = iv[0]!, s1 = iv[1]!, s2 = iv[2]!, s3 = iv[3]!
  for (let i = 0; i < w.length; i += 4) {
    ;({ s0, s1, s2, s3 } = unsafe.encrypt(schedule, s0 ^ w[i]!, s1 ^ w[i + 1]!, s2 ^ w[i + 2]!, s3 ^ w[i + 3]!))
    w[i] = s0
    w[i + 1] = s1
    w[i + 2] = s2
    w[i + 3] = s3
  }
  return out
}

/** AES-CBC decryption that leaves the padding in place for `unpad` to judge. */
export function aesDecryptRaw(key: Uint8Array, iv: Uint8Array, cipher: Uint8Array): Uint8Array {
  return cbc(key, iv, { disablePadding: true }).decrypt(cipher)
}

/** Ciphertext of a frame (PKCS#7 padded), or null when nothing may be sent. */
export function encrypt(frame: ArrayLike<number>, projectId: unknown): Uint8Array | null {
  const plain = toBytes(frame)
  if (!plain) return null
  const schedule = keptSchedule(encryptionSchedules, projectId, unsafe.expandKeyLE)
  if (!schedule) return null
  return cbcEncrypt(schedule, IV_WORDS, plain)
}

/**
 * Boards pad by PKCS#7 but only the last byte is trusted: it says how many bytes to drop.
 * 0 drops nothing; a count not less than the length leaves nothing.
 */
export function unpad(plain: Uint8Array): Uint8Array {
  const n = plain[plain.length - 1] ?? 0
  if (n === 0) return plain
  if (n >= plain.length) return new Uint8Array(0)
  return plain.subarray(0, plain.length - n)
}

export interface Decrypted {
  frame: Uint8Array
  projectId: Id
}

class TrialError extends Error {}

/**
 * The name of a project's key: the number 1001 and the text "1001" make two keys (a number
 * keeps the base key), so they are two names.
 */
export function keyName(projectId: unknown): string {
  return typeof projectId === 'string' ? projectId : `#${String(projectId)}`
}

// Key schedules by key name, one map for encryption and one for decryption. A schedule
// follows from the identifier alone (and the fixed base key), so keeping it changes no
// result; expanding it anew for every frame sent and every key of every trial would cost
// more than the cipher itself. Bounded: a shop has a few dozen projects.
const SCHEDULES_KEPT = 256
const encryptionSchedules = new Map<string, Uint32Array | null>()
const decryptionSchedules = new Map<string, Uint32Array | null>()

function keptSchedule(kept: Map<string, Uint32Array | null>, projectId: unknown, expand: (key: Uint8Array) => Uint32Array): Uint32Array | null {
  const name = keyName(projectId)
  let schedule = kept.get(name)
  if (schedule === undefined) {
    const key = projectKey(projectId)
    schedule = key && expand(key)
    if (kept.size >= SCHEDULES_KEPT) kept.clear()
    kept.set(name, schedule)
  }
  return schedule
}

// AES-CBC decryption of the first `blocks` blocks under a key schedule, padding left in place.
function cbcDecrypt(schedule: Uint32Array, cipher: Uint8Array, blocks: number): Uint8Array {
  const aligned = cipher.byteOffset % 4 === 0 ? cipher : cipher.slice()
  const c = new Uint32Array(aligned.buffer, aligned.byteOffset, blocks * 4)
  const out = new Uint32Array(blocks * 4)
  let p0 = IV_WORDS[0]!, p1 = IV_WORDS[1]!, p2 = IV_WORDS[2]!, p3 = IV_WORDS[3]!
  for (let i = 0; i < out.length; i += 4) {
    const { s0, s1, s2, s3 } = unsafe.decrypt(schedule, c[i]!, c[i + 1]!, c[i + 2]!, c[i + 3]!)
    out[i] = s0 ^ p0
    out[i + 1] = s1 ^ p1
    out[i + 2] = s2 ^ p2
    out[i + 3] = s3 ^ p3
    p0 = c[i]!
    p1 = c[i + 1]!
    p2 = c[i + 2]!
    p3 = c[i + 3]!
  }
  return new Uint8Array(out.buffer)
}

// The frame under one project's key, or null when that key yields none.
function openUnder(cipherBytes: Uint8Array, projectId: Id | null | undefined): Uint8Array | null {
  if (projectId === undefined || projectId === null) throw new TrialError('project without identifier')
  const schedule = keptSchedule(decryptionSchedules, projectId, unsafe.expandKeyDecLE)
  if (!schedule) throw new TrialError(`no key for project ${String(projectId)}`)
  if (cipherBytes.length === 0 || cipherBytes.length % BLOCK_SIZE !== 0) return null
  // A wrong key shows in the first block already: a frame opens with its header, and the
  // padding is cut from the end only. Most keys of a trial stop after one block.
  const blocks = cipherBytes.length / BLOCK_SIZE
  const head = cbcDecrypt(schedule, cipherBytes, 1)
  if (head[0] !== HEADER_0 || head[1] !== HEADER_1) return null
  const frame = unpad(blocks === 1 ? head : cbcDecrypt(schedule, cipherBytes, blocks))
  return frame.length === 0 || !parseData(frame) ? null : frame
}

/**
 * Tries each project's key in order and gives the first result that passes the frame
 * check. Null when no project yields a frame, or when the trial hits a project it cannot
 * make a key for (then it stops there and logs the failure).
 */
export function decryptByTrial(ciphertext: ArrayLike<number>, projects: readonly Project[] | undefined): Decrypted | null {
  try {
    if (!Array.isArray(projects)) throw new TrialError('no theme loaded')
    const cipherBytes = toBytes(ciphertext)
    if (!cipherBytes) return null
    for (const project of projects) {
      const projectId: Id | null | undefined = project?.projectId
      const frame = openUnder(cipherBytes, projectId)
      if (frame) return { frame, projectId: projectId as Id }
    }
    return null
  } catch {
    console.error(DECRYPT_ERROR)
    return null
  }
}

/** The frame under one known project's key, or null (quietly: the caller tries the others then). */
export function decryptWith(ciphertext: ArrayLike<number>, projectId: Id): Decrypted | null {
  try {
    const cipherBytes = toBytes(ciphertext)
    const frame = cipherBytes && openUnder(cipherBytes, projectId)
    return frame ? { frame, projectId } : null
  } catch {
    return null
  }
}
