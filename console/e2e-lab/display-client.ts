import { randomBytes } from 'node:crypto'
import { connect } from 'node:net'

// A room display without a browser: a plain WebSocket client of the display listener on this
// PC's loopback, from a source address of its choice (the listener takes 4 connections per
// source address). It keeps every state it reads and answers the listener's pings.

export interface DisplayClient {
  /** the text messages read, in order */
  messages: string[]
  close(): void
}

const OP_TEXT = 0x1
const OP_CLOSE = 0x8
const OP_PING = 0x9
const OP_PONG = 0xa

/** A client's frame: always masked (RFC 6455 5.3). */
function clientFrame(opcode: number, payload: Buffer): Buffer {
  const mask = randomBytes(4)
  const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]!))
  return Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | payload.length]), mask, masked])
}

/** Resolves once the listener has upgraded the connection; rejects on any other answer. */
export function openDisplayClient(key: string, source: string): Promise<DisplayClient> {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: '127.0.0.1', port: 31002, localAddress: source })
    const messages: string[] = []
    let buffer = Buffer.alloc(0)
    let upgraded = false
    let fragments: Buffer[] = []
    socket.once('error', reject)
    socket.once('close', () => upgraded || reject(new Error(`display client from ${source} closed before the upgrade`)))
    socket.once('connect', () =>
      socket.write(
        `GET /ws?key=${key} HTTP/1.1\r\nHost: 127.0.0.1:31002\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
          `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`,
      ),
    )
    socket.on('data', (data: Buffer) => {
      buffer = Buffer.concat([buffer, data])
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n')
        if (end < 0) return
        const status = buffer.subarray(0, buffer.indexOf('\r\n')).toString()
        if (!status.startsWith('HTTP/1.1 101')) {
          socket.destroy()
          reject(new Error(`display client from ${source}: ${status}`))
          return
        }
        upgraded = true
        buffer = buffer.subarray(end + 4)
        resolve({ messages, close: () => socket.destroy() })
      }
      // Whole frames only; the server's are never masked.
      for (;;) {
        if (buffer.length < 2) return
        let length = buffer[1]! & 0x7f
        let start = 2
        if (length === 126) {
          if (buffer.length < 4) return
          length = buffer.readUInt16BE(2)
          start = 4
        } else if (length === 127) {
          if (buffer.length < 10) return
          length = Number(buffer.readBigUInt64BE(2))
          start = 10
        }
        if (buffer.length < start + length) return
        const fin = (buffer[0]! & 0x80) !== 0
        const opcode = buffer[0]! & 0x0f
        const payload = buffer.subarray(start, start + length)
        buffer = buffer.subarray(start + length)
        if (opcode === OP_PING) socket.write(clientFrame(OP_PONG, payload))
        else if (opcode === OP_CLOSE) socket.destroy()
        else if (opcode === OP_TEXT || opcode === 0) {
          fragments.push(payload)
          if (fin) {
            messages.push(Buffer.concat(fragments).toString('utf8'))
            fragments = []
          }
        }
      }
    })
  })
}
