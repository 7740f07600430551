// A stand-in for the display listener: serves the built display page by exact name, with the
// listener's security headers, and takes display sockets on /ws with one valid key. Enough of
// RFC 6455 for a display (the server's text frames; a display sends nothing), so that the
// browser meets a real handshake, a real 403 and a real dropped connection.
import { createHash } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo, Socket } from 'node:net'
import { fileURLToPath } from 'node:url'

export const DISPLAY_KEY = '0123456789abcdef0123456789abcdef'

const dist = fileURLToPath(new URL('../dist-offline/', import.meta.url))
const TYPES: Record<string, string> = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' }

function textFrame(text: string): Buffer {
  const payload = Buffer.from(text)
  const n = payload.length
  const head = n < 126 ? Buffer.from([0x81, n]) : n < 65536 ? Buffer.from([0x81, 126, n >> 8, n & 0xff]) : null
  if (!head) throw new Error('a state this large is not a display test')
  return Buffer.concat([head, payload])
}

export interface DisplayServer {
  /** the page's address with the valid key (or the given one) */
  url(key?: string): string
  /** sends the state to every connected display, and at connect from now on */
  send(state: object): void
  /** the displays connected now */
  connected(): number
  /** stops listening and ends every connection without a close frame, as a stopped backend */
  stop(): Promise<void>
  /** listens again on the same port */
  restart(): Promise<void>
  /** a new key: the displays of the old one are cut off */
  renew(key: string): void
  close(): Promise<void>
}

export async function startDisplayServer(): Promise<DisplayServer> {
  const sockets = new Set<Socket>()
  let key = DISPLAY_KEY
  let last: object | undefined
  const server: Server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname
    const name = path === '/display.html' ? 'display.html' : /^\/display\/[\w.-]+$/.test(path) ? path.slice(1) : ''
    let body: Buffer | undefined
    try {
      body = name ? readFileSync(dist + name) : undefined
    } catch {
      body = undefined
    }
    res.setHeader('Content-Security-Policy', `default-src 'self'; connect-src 'self' ws://${req.headers.host ?? ''}; frame-ancestors 'none'`)
    res.setHeader('Referrer-Policy', 'no-referrer')
    if (!body) return void res.writeHead(404).end()
    res.writeHead(200, { 'Content-Type': TYPES[name.slice(name.lastIndexOf('.'))] ?? 'application/octet-stream' }).end(body)
  })
  server.on('upgrade', (req, socket: Socket) => {
    const url = new URL(req.url ?? '/', 'http://x')
    if (url.pathname !== '/ws' || url.searchParams.get('key') !== key) {
      return void socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
    }
    const accept = createHash('sha1').update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64')
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`)
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
    socket.on('error', () => sockets.delete(socket))
    if (last) socket.write(textFrame(JSON.stringify(last)))
  })
  const cutOff = () => {
    for (const socket of sockets) socket.destroy()
    sockets.clear()
  }
  let port = 0
  const listen = () => new Promise<void>((resolve) => server.listen(port, '127.0.0.1', resolve))
  const stop = () =>
    new Promise<void>((resolve) => {
      cutOff()
      server.close(() => resolve())
      server.closeAllConnections()
    })
  await listen()
  port = (server.address() as AddressInfo).port
  return {
    url: (given = key) => `http://127.0.0.1:${port}/display.html?key=${given}`,
    send(state) {
      last = state
      for (const socket of sockets) socket.write(textFrame(JSON.stringify(state)))
    },
    connected: () => sockets.size,
    stop,
    restart: listen,
    renew(next) {
      key = next
      cutOff()
    },
    close: stop,
  }
}

export interface GameFixture {
  /** the backend's clock; the display corrects its own by it */
  now?: number
  /** ms since the game started; none: no game runs */
  playedMs?: number
  gameLength?: number
  /** the game's end, `endMs` after its start */
  end?: 'escape' | 'fail'
  endMs?: number
  hint?: string
  /** when the hint was sent (ts); later ones are new hints */
  hintTs?: number
  hintCount?: number
  language?: 'zh' | 'en'
  showHintCount?: boolean
  shopName?: string
}

/** A room's state message as the listener sends it. */
export function displayState(f: GameFixture): object {
  const now = f.now ?? Date.now()
  const gameLength = f.gameLength ?? 3_600_000
  const clock: object[] = []
  if (f.playedMs !== undefined) {
    const start = now - f.playedMs
    clock.push({ gameLength, kind: 'clock', op: 'start', theme: '12', ts: start })
    if (f.end) clock.push({ kind: 'clock', op: f.end, theme: '12', ts: start + (f.endMs ?? f.playedMs) })
  }
  return {
    clock,
    gameLength,
    hint: f.hint ? { text: f.hint, ts: f.hintTs ?? now - 1000 } : null,
    hintCount: f.hintCount ?? (f.hint ? 1 : 0),
    language: f.language ?? 'zh',
    now,
    room: '12',
    shopName: f.shopName ?? '',
    showHintCount: f.showHintCount ?? true,
  }
}
