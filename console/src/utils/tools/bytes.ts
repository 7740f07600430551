// Byte conversions shared by the frame builders and readers. Multi-byte integers in frames
// are big-endian.

/** Byte `index` (0 high, 1 low) of a 16-bit value; 0 for any other index. */
export function int16ToByteArray(index: number, value: number): number {
  switch (index) {
    case 0:
      return (value >>> 8) & 0xff
    case 1:
      return value & 0xff
    default:
      return 0
  }
}

/** Byte `index` (0 highest .. 3 lowest) of the value taken modulo 2^32; 0 for any other index. */
export function int32ToByteArray(index: number, value: number): number {
  if (index !== 0 && index !== 1 && index !== 2 && index !== 3) return 0
  return (value >>> (24 - 8 * index)) & 0xff
}

export function byteArrayToInt16(bytes: ArrayLike<number>, offset = 0): number {
  return (bytes[offset] ?? 0) * 256 + (bytes[offset + 1] ?? 0)
}

/** Big-endian signed 32-bit: a first byte of 0x80 or more reads negative. */
export function byteArrayToInt32(bytes: ArrayLike<number>, offset = 0): number {
  return (
    (((bytes[offset] ?? 0) << 24) |
      ((bytes[offset + 1] ?? 0) << 16) |
      ((bytes[offset + 2] ?? 0) << 8) |
      (bytes[offset + 3] ?? 0)) |
    0
  )
}

/** One character per byte, its code the byte's value; no multi-byte decoding. */
export function byteToString(bytes: ArrayLike<number>): string {
  let text = ''
  for (let i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i] ?? 0)
  return text
}

export const BYTE_RANGE_ERROR = 'int8Array ERROR, 每个元素必须在[0,255]区间, int8类型的'

/**
 * The only way values become cipher or frame bytes: refuses anything that is not an
 * integer 0..255 (a Uint8Array would silently wrap it), writing the developer-log line.
 */
export function toBytes(values: ArrayLike<number>): Uint8Array | null {
  if (values instanceof Uint8Array) return values
  const bytes = new Uint8Array(values.length)
  for (let i = 0; i < values.length; i++) {
    const v = values[i]
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) {
      console.error(BYTE_RANGE_ERROR)
      return null
    }
    bytes[i] = v
  }
  return bytes
}

export function hexToBytes(hex: string): Uint8Array {
  const clean = hex.replace(/\s+/g, '')
  if (!/^([0-9a-fA-F]{2})*$/.test(clean)) throw new Error(`not a hex byte string: ${JSON.stringify(hex)}`)
  const bytes = new Uint8Array(clean.length / 2)
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(clean.slice(2 * i, 2 * i + 2), 16)
  return bytes
}

export function bytesToHex(bytes: ArrayLike<number>, separator = ''): string {
  const parts: string[] = []
  for (let i = 0; i < bytes.length; i++) parts.push((bytes[i] ?? 0).toString(16).padStart(2, '0'))
  return parts.join(separator).toUpperCase()
}
