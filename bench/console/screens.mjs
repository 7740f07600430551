// The screens' share of the event thread: 200 relay tiles on screen, and boards reporting
// one port change at a time. The backend and the boards are stood in by the page's WebSocket
// route (no network, no root), so only the page's own work is measured.
//   node bench/console/screens.mjs     (after: cd console && npm run build:offline)
import { createRequire } from 'node:module'
import { createCipheriv, createDecipheriv } from 'node:crypto'
import { readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))
const consoleDir = join(here, '../../console')
const require = createRequire(join(consoleDir, 'package.json'))
const { chromium } = require('playwright-core')

const BOARDS = 5
const PORTS = 40 // 5 boards x 40 ports = 200 relay tiles
const FRAMES = 400
const address = (i) => `10.77.0.${21 + i}:8701`
const projectId = (i) => String(2001 + i)
const coreId = (i) => 5000 + i

// The console's defaults (console/build/settings.ts).
const BASE_KEY = Buffer.from('4b6f7276616e652d426173652d4b6579', 'hex')
const IV = Buffer.from('4b6f7276616e652d4672616d652d4956', 'hex')
const keyOf = (project) => {
  const key = Buffer.from(BASE_KEY)
  Buffer.from(project, 'latin1').copy(key)
  return key
}
const encrypt = (plain, project) => {
  const c = createCipheriv('aes-128-cbc', keyOf(project), IV)
  return [...Buffer.concat([c.update(Buffer.from(plain)), c.final()])]
}
const decrypt = (bytes, project) => {
  try {
    const d = createDecipheriv('aes-128-cbc', keyOf(project), IV)
    return [...Buffer.concat([d.update(Buffer.from(bytes)), d.final()])]
  } catch {
    return null
  }
}
const int32 = (v) => [24, 16, 8, 0].map((s) => (v >>> s) & 0xff)
function frame(type, id, body) {
  const n = 12 + body.length
  const bytes = [0x7e, 0xe7, (n - 4) >> 8, (n - 4) & 0xff, type >> 8, type & 0xff, ...int32(id), ...body]
  let crc = 0xffff
  for (const b of bytes) {
    crc ^= b
    for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1
  }
  return [...bytes, crc & 0xff, crc >> 8]
}

function storedDocument() {
  const theme = {
    themeName: 'Bench room',
    projectInfoArr: Array.from({ length: BOARDS }, (_, i) => ({ projectId: projectId(i), coreIdArr: [{ coreId: coreId(i) }] })),
    gameList: [],
    relayList: Array.from({ length: BOARDS * PORTS }, (_, k) => ({
      id: k,
      systemId: k,
      name: `Relay ${Math.floor(k / PORTS) + 1}.${(k % PORTS) + 1}`,
      projectId: projectId(Math.floor(k / PORTS)),
      coreId: coreId(Math.floor(k / PORTS)),
      addrObj: { boardAddr: 1, portAddr: (k % PORTS) + 1 },
      visible: true,
    })),
    musicList: [],
    combList: [],
  }
  return { shopInfo: { id: 1, shopName: 'Bench' }, shopGroupsInfo: [{ id: 1, pcConfig: null, defaultPcConfig: JSON.stringify(theme) }] }
}

function size(dir) {
  let total = 0
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    total += statSync(path).isDirectory() ? size(path) : statSync(path).size
  }
  return total
}

const browser = await chromium.launch({
  executablePath: process.env.KORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
})
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } })
  let socket
  const stored = JSON.stringify(storedDocument())
  await page.routeWebSocket(/ws:\/\/localhost:31001\/ws/, (ws) => {
    socket = ws
    ws.onMessage((message) => {
      const envelope = JSON.parse(String(message))
      if (envelope.invokeMethod === 'initWebSocket') ws.send(JSON.stringify({ invokeMethod: 'initWebSocket', value: { fileContent: stored } }))
      if (envelope.invokeMethod !== 'forwardData') return
      // Boards acknowledge what the console sends them (heartbeats, data requests).
      const board = Array.from({ length: BOARDS }, (_, i) => i).find((i) => address(i) === envelope.value.deviceAddr)
      if (board === undefined) return
      const plain = decrypt(envelope.value.command, projectId(board))
      if (!plain || (plain[4] === 0 && plain[5] === 1)) return
      const id = ((plain[6] << 24) | (plain[7] << 16) | (plain[8] << 8) | plain[9]) >>> 0
      ws.send(JSON.stringify({ invokeMethod: 'forwardData', value: { command: encrypt(frame(1, id, []), projectId(board)), fromSource: address(board) } }))
    })
  })
  // After the route, which puts its own WebSocket into the page: this wraps that one.
  // Times every run of the console's message handler, and the microtasks it queued (Vue's
  // update of the tiles runs there), from outside the console.
  await page.addInitScript(() => {
    const Native = WebSocket
    window.__samples = []
    window.WebSocket = class extends Native {
      set onmessage(handler) {
        super.onmessage = (event) => {
          const start = performance.now()
          handler.call(this, event)
          const handled = performance.now()
          queueMicrotask(() => window.__afterMessage?.(event.data, handled - start, performance.now() - start))
        }
      }
      get onmessage() {
        return super.onmessage
      }
    }
  })
  const send = (board, plain) =>
    socket.send(JSON.stringify({ invokeMethod: 'forwardData', value: { command: encrypt(plain, projectId(board)), fromSource: address(board) } }))

  await page.goto(`${pathToFileURL(join(consoleDir, 'dist-offline/index.html')).href}?token=0123456789abcdef0123456789abcdef`)
  await page.getByRole('tab', { name: '开关' }).click()
  for (let i = 0; i < BOARDS; i++) send(i, frame(0xff02, 100 + i, [...int32(coreId(i)), ...Buffer.from(projectId(i))]))
  const ports = Array.from({ length: BOARDS }, () => new Array(PORTS).fill(0))
  for (let i = 0; i < BOARDS; i++) send(i, frame(0x0009, 200 + i, [1, ...ports[i]]))
  await page.getByRole('button', { name: 'Relay 5.40', exact: true }).and(page.locator('[data-look=await]')).waitFor()
  const tiles = await page.getByRole('tabpanel', { name: '开关' }).getByRole('button').count()
  if (tiles !== BOARDS * PORTS) throw new Error(`${tiles} tiles on screen`)
  await page.waitForTimeout(1_000)

  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  await page.evaluate(() => {
    window.__samples = []
    window.__afterMessage = (data, handler, withUpdate) => {
      if (JSON.parse(data).value?.command?.length === 64) window.__samples.push([handler, withUpdate])
    }
  })
  const before = await metrics()
  // One port of one board changes per frame: one tile's state, the others stay.
  for (let n = 0; n < FRAMES; n++) {
    const board = n % BOARDS
    const port = (n * 7) % PORTS
    ports[board][port] = ports[board][port] ? 0 : 255
    send(board, frame(0x0009, 1000 + n, [1, ...ports[board]]))
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
  await page.waitForTimeout(1_000)
  const after = await metrics()
  const samples = await page.evaluate(() => window.__samples)

  const sorted = (values) => [...values].sort((a, b) => a - b)
  const pick = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))]
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length
  const us = (v) => `${(v * 1000).toFixed(0)} µs`
  const handler = samples.map((s) => s[0])
  const withUpdate = samples.map((s) => s[1])
  const perFrame = (name) => `${(((after[name] - before[name]) / samples.length) * 1e6).toFixed(0)} µs`
  console.log(`${tiles} relay tiles on screen, ${samples.length} peripheral-state frames (40 ports each), one every 20 ms`)
  console.log(`  message handler: median ${us(pick(handler, 0.5))}, mean ${us(mean(handler))}, p95 ${us(pick(handler, 0.95))}, max ${us(sorted(handler).at(-1))}`)
  console.log(`  handler + tile update: median ${us(pick(withUpdate, 0.5))}, mean ${us(mean(withUpdate))}, p95 ${us(pick(withUpdate, 0.95))}, max ${us(sorted(withUpdate).at(-1))}`)
  console.log(
    `  main thread per frame, everything (Chromium's metrics over the run): tasks ${perFrame('TaskDuration')}, of which script ${perFrame('ScriptDuration')}, style ${perFrame('RecalcStyleDuration')}, layout ${perFrame('LayoutDuration')}`,
  )
  console.log(`built page (console/dist-offline), uncompressed with every image: ${(size(join(consoleDir, 'dist-offline')) / 1024).toFixed(0)} KiB`)
  if (samples.length < FRAMES * 0.95) throw new Error(`only ${samples.length} of ${FRAMES} frames measured`)
} finally {
  await browser.close()
}
