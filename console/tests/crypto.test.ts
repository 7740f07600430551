import { createCipheriv } from 'node:crypto'
import { describe, expect, it, vi } from 'vitest'
import { KORVANE_AES_IV, KORVANE_AES_KEY } from '../src/settings'
import {
  BYTE_RANGE_ERROR,
  DECRYPT_ERROR,
  aesDecryptRaw,
  aesEncrypt,
  buildFrame,
  buildHeart,
  bytesToHex,
  decryptByTrial,
  decryptWith,
  encrypt,
  hexToBytes,
  parseData,
  projectKey,
  unpad,
  type Project,
  type Theme,
} from '../src/utils/tools'
import { frameHex, vectors } from './vectors'

const hex = (bytes: Uint8Array | null) => (bytes ? bytesToHex(bytes) : null)
const iv = hexToBytes(KORVANE_AES_IV)
const base = KORVANE_AES_KEY.toUpperCase()
const ascii = (text: string) => bytesToHex([...text].map((c) => c.charCodeAt(0)))

// SP 800-38A F.2.1, F.2.3, F.2.5: the same plaintext under AES-128, -192 and -256.
const NIST_IV = '000102030405060708090a0b0c0d0e0f'
const NIST_PLAIN =
  '6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710'
const NIST = [
  {
    key: '2b7e151628aed2a6abf7158809cf4f3c',
    cipher:
      '7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7',
  },
  {
    key: '8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b',
    cipher:
      '4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd',
  },
  {
    key: '603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4',
    cipher:
      'f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b',
  },
]

describe('AES-CBC wiring', () => {
  it.each(NIST)('SP 800-38A vector with a $key.length-digit key', ({ key, cipher }) => {
    const k = hexToBytes(key)
    const encrypted = aesEncrypt(k, hexToBytes(NIST_IV), hexToBytes(NIST_PLAIN))
    // A whole number of blocks still gets a full block of padding.
    expect(encrypted.length).toBe(80)
    expect(hex(encrypted.subarray(0, 64))).toBe(cipher.toUpperCase())
    expect(hex(aesDecryptRaw(k, hexToBytes(NIST_IV), hexToBytes(cipher)))).toBe(NIST_PLAIN.toUpperCase())
  })

  it.skipIf(vectors.encryption.baseKey !== KORVANE_AES_KEY || vectors.encryption.iv !== KORVANE_AES_IV)
    .each(vectors.encryption.vectors)('frame "$frame" under project "$projectId" matches OpenSSL', (v) => {
      expect(hex(projectKey(v.projectId))).toBe(v.key)
      expect(bytesToHex(encrypt(hexToBytes(frameHex(v.frame)), v.projectId)!, ' ')).toBe(v.ciphertext)
    })
})

describe('project key', () => {
  it.each([
    ['1001', ascii('1001') + base.slice(8)],
    ['1234567890123456', ascii('1234567890123456')],
    ['123456789012345678901234', ascii('123456789012345678901234')],
    ['12345678901234567890123456789012', ascii('12345678901234567890123456789012')],
    ['', base],
    [undefined, base],
    [1001, base],
    ['12345678901234567', null],
    ['1234567890123456789012345', null],
    ['10\u0100', null],
  ])('%j gives %s', (projectId, key) => {
    expect(hex(projectKey(projectId))).toBe(key)
  })

  it('a frame of 12 bytes encrypts to 16, of 17, 23 and 29 bytes to 32', () => {
    const sizes = [0, 5, 11, 17].map((body) => encrypt(buildFrame(3, 1, new Array(body).fill(0))!, '1001')!.length)
    expect(sizes).toEqual([16, 32, 32, 32])
  })

  // The kept key schedules against OpenSSL: each project's key, every padding length, each
  // key asked for twice (the second time from the kept schedule).
  it.each([['1001'], [1001], ['123456789012345678901234'], ['12345678901234567890123456789012']])('project %j encrypts as OpenSSL does', (projectId) => {
    const key = projectKey(projectId)!
    const cipherName = `aes-${key.length * 8}-cbc`
    for (const round of [1, 2]) {
      for (let length = 0; length <= 33; length++) {
        const plain = Uint8Array.from({ length }, (_, i) => (i * 37 + length + round) & 0xff)
        const cipher = createCipheriv(cipherName, key, iv)
        const expected = Buffer.concat([cipher.update(plain), cipher.final()])
        expect(hex(encrypt(plain, projectId)), `${length} bytes`).toBe(hex(expected))
      }
    }
  })

  it('a frame holding a value outside 0..255 is not encrypted', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(encrypt([0x7e, 0xe7, 256], '1001')).toBeNull()
    expect(log).toHaveBeenCalledWith(BYTE_RANGE_ERROR)
    log.mockRestore()
  })
})

describe('unpadding', () => {
  it.each([
    ['01 02 03 00', '01020300'],
    ['01 02 03 02', '0102'],
    ['AA BB CC 03', 'AA'],
    ['01 02 03 04', ''],
    ['01 02 03 FF', ''],
  ])('%s keeps %j', (plain, kept) => {
    expect(hex(unpad(hexToBytes(plain)))).toBe(kept)
  })

  it('a decrypted frame ending in 0 is taken whole', () => {
    // A 16-byte frame whose CRC high byte is 0, encrypted without padding.
    let frame = buildFrame(0x0006, 0, [1, 2, 3, 4])!
    for (let id = 1; frame[15] !== 0; id++) frame = buildFrame(0x0006, id, [1, 2, 3, 4])!
    const key = projectKey('1001')!
    const cipher = createCipheriv('aes-128-cbc', key, iv).setAutoPadding(false)
    const ciphertext = Buffer.concat([cipher.update(frame), cipher.final()])
    expect(hex(decryptByTrial(ciphertext, [project('1001')])?.frame ?? null)).toBe(hex(frame))
  })
})

function project(projectId: string): Project {
  return { projectId, coreIdArr: [] }
}

function theme(...ids: string[]): Theme {
  return { themeName: 't', projectInfoArr: ids.map(project), gameList: [], relayList: [], musicList: [], combList: [] }
}

describe('decrypt by trial', () => {
  const SHORT = '1001'
  const MID = '123456789012'
  const LONG = '987654321098765432109876' // 24 characters: AES-192
  // Each pair in either order, the frame sent under either project.
  const orders = [
    [SHORT, MID],
    [MID, SHORT],
    [SHORT, LONG],
    [LONG, SHORT],
  ].flatMap((ids) => ids.map((sender) => [ids, sender] as const))

  it.each(orders)('projects %j: a frame under %s is opened under that key, and says which', (ids, sender) => {
    const frame = buildHeart(42)
    const opened = decryptByTrial(encrypt(frame, sender)!, theme(...ids).projectInfoArr)
    expect([hex(opened!.frame), opened!.projectId]).toEqual([hex(frame), sender])
  })

  it('a received acknowledgement is handed on like any frame', () => {
    const ack = hexToBytes(frameHex('acknowledgement'))
    expect(hex(decryptByTrial(encrypt(ack, SHORT)!, theme(SHORT).projectInfoArr)!.frame)).toBe(hex(ack))
  })

  it.each([
    ['a project the theme does not list', () => encrypt(buildHeart(1), '2002')!],
    ['a ciphertext that is not whole blocks', () => encrypt(buildHeart(1), SHORT)!.subarray(0, 15)],
    ['an empty ciphertext', () => new Uint8Array(0)],
  ])('%s yields nothing, quietly', (_, ciphertext) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(decryptByTrial(ciphertext(), theme(SHORT).projectInfoArr)).toBeNull()
    expect(decryptWith(ciphertext(), SHORT)).toBeNull()
    expect(log).not.toHaveBeenCalled()
    log.mockRestore()
  })

  it.each([
    ['no theme loaded', () => undefined],
    ['a project without identifier', () => [{ coreIdArr: [] } as unknown as Project, project(SHORT)]],
    ['an identifier that makes no key, before the one that fits', () => theme('1234567890123456789', SHORT).projectInfoArr],
  ])('%s ends the trial with the developer-log line', (_, projects) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(decryptByTrial(encrypt(buildHeart(1), SHORT)!, projects())).toBeNull()
    expect(log).toHaveBeenCalledWith(DECRYPT_ERROR)
    log.mockRestore()
  })
})

describe('decrypt under a known project', () => {
  it.each([
    ['1001', '1001', true],
    ['123456789012', '123456789012', true],
    ['1001', '1002', false],
    ['1001', '1234567890123456789', false],
  ])('sent under %s, opened under %s: %s', (sender, known, opens) => {
    const frame = buildHeart(7)
    const opened = decryptWith(encrypt(frame, sender)!, known)
    expect(opened ? [hex(opened.frame), opened.projectId] : null).toEqual(opens ? [hex(frame), known] : null)
  })
})
