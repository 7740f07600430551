// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final XOR), computed a
// byte at a time with the usual pair of 256-entry tables. The tables are generated once
// from the polynomial rather than typed in, so they cannot hold a typo.

function makeTables(): [Uint8Array, Uint8Array] {
  const hi = new Uint8Array(256)
  const lo = new Uint8Array(256)
  for (let i = 0; i < 256; i++) {
    let crc = i
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1
    // Named after the classic Modbus tables: aucCRCHi feeds the running low byte.
    hi[i] = crc & 0xff
    lo[i] = crc >>> 8
  }
  return [hi, lo]
}

export const [aucCRCHi, aucCRCLo] = makeTables()

/** CRC over the first `count` bytes, as [low byte, high byte] in frame order. */
export function usMBCRC16(bytes: ArrayLike<number>, count: number): [number, number] {
  let crcHi = 0xff
  let crcLo = 0xff
  for (let i = 0; i < count; i++) {
    const index = (crcLo ^ (bytes[i] ?? 0)) & 0xff
    crcLo = crcHi ^ (aucCRCHi[index] as number)
    crcHi = aucCRCLo[index] as number
  }
  return [crcLo, crcHi]
}
