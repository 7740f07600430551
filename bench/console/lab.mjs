// The console in the network lab with 50 boards: discovery until all are online, and the
// event-thread time per received peripheral-state frame with 2000 entries in the theme.
//   node lab.mjs write DIR     the simulator's boards.json and the stored config.json
//   node lab.mjs measure DIR   opens the page (inside krv-pc) and measures
import { createRequire } from 'node:module'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))
const consoleDir = join(here, '../../console')
const [mode, dir] = process.argv.slice(2)

const BOARDS = 50
const PROJECTS = 5
// 50 boards x 40 relay ports = 2000 entries; KORVANE_BENCH_PORTS=4 gives the 200 tiles of the
// screens' benchmark, shown on the relay tab.
const PORTS = Number(process.env.KORVANE_BENCH_PORTS ?? 40)
const ENTRIES = BOARDS * PORTS
// A relay unit's state: header 12 bytes, unit address, one byte per port; PKCS#7 pads to blocks.
const STATE_CIPHER = Math.ceil((13 + PORTS + 1) / 16) * 16
const address = (i) => `10.77.0.${i === 0 ? 11 : 20 + i}`
const projectId = (i) => String(2001 + (i % PROJECTS))
const coreId = (i) => 5000 + i

if (mode === 'write') {
  const boards = Array.from({ length: BOARDS }, (_, i) => ({
    coreId: coreId(i),
    projectId: projectId(i),
    address: address(i),
    relays: [{ boardAddr: 1, ports: PORTS }],
  }))
  writeFileSync(join(dir, 'boards.json'), JSON.stringify({ boards }))
  const theme = {
    themeName: 'Bench room',
    projectInfoArr: Array.from({ length: PROJECTS }, (_, p) => ({
      projectId: projectId(p),
      coreIdArr: boards.filter((b) => b.projectId === projectId(p)).map((b) => ({ coreId: b.coreId })),
    })),
    gameList: [],
    relayList: boards.flatMap((b, i) =>
      Array.from({ length: PORTS }, (_, port) => ({
        id: i * PORTS + port,
        systemId: i * PORTS + port,
        name: `relay ${i}.${port + 1}`,
        projectId: b.projectId,
        coreId: b.coreId,
        addrObj: { boardAddr: 1, portAddr: port + 1 },
        visible: true,
      })),
    ),
    musicList: [],
    combList: [],
  }
  const doc = { shopInfo: { id: 1 }, shopGroupsInfo: [{ id: 1, pcConfig: null, defaultPcConfig: JSON.stringify(theme) }] }
  writeFileSync(join(dir, 'config.json'), JSON.stringify(doc))
  console.log(`addresses: ${Array.from({ length: BOARDS }, (_, i) => address(i)).join(' ')}`)
  process.exit(0)
}

const { chromium } = createRequire(join(consoleDir, 'package.json'))('playwright-core')
const token = readFileSync(join(dir, 'home/korvane-home/channel.token'), 'utf8').trim()
const url = `${pathToFileURL(join(consoleDir, 'dist-lab/index.html')).href}?token=${token}`

const browser = await chromium.launch({
  executablePath: process.env.KORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
})
try {
  const page = await browser.newPage()
  // Times every message handler run of the console channel, from outside the console.
  await page.addInitScript(() => {
    const Native = WebSocket
    window.__samples = []
    window.WebSocket = class extends Native {
      set onmessage(handler) {
        super.onmessage = (event) => {
          const start = performance.now()
          handler.call(this, event)
          const end = performance.now()
          window.__afterMessage?.(event.data, end - start, end)
          // Vue updates the tiles in a microtask the handler queued; this one runs after it.
          queueMicrotask(() => window.__afterUpdate?.(event.data, performance.now() - start))
        }
      }
      get onmessage() {
        return super.onmessage
      }
    }
  })
  await page.goto(url)
  await page.getByRole('tab', { name: '开关' }).click()
  const allOnline = () => page.evaluate(() => window.__korvane.store.themeList[0]?.projectInfoArr.every((p) => p.coreIdArr.every((b) => b.idLine)))
  for (let i = 0; i < 300 && !(await allOnline()); i++) await page.waitForTimeout(100)
  if (!(await allOnline())) throw new Error('not every board came online after the page load')

  // 1. Re-initialise (which sends the first discovery at once) until every board is online.
  const rounds = []
  for (let r = 0; r < 7; r++) {
    await page.waitForTimeout(3_000) // let the data answers and heartbeats of the last round settle
    rounds.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const { store, tools } = window.__korvane
            const boards = store.themeList[0].projectInfoArr.flatMap((p) => p.coreIdArr)
            window.__afterMessage = (_, __, end) => {
              if (boards.every((b) => b.idLine)) {
                window.__afterMessage = undefined
                resolve(end - start)
              }
            }
            const start = performance.now()
            tools.initRadio()
          }),
      ),
    )
  }

  // 2. Relay commands, one every 20 ms over every board: each brings back an acknowledgement
  // (16 bytes of ciphertext) and a 53-byte peripheral state, the only 64-byte ciphertext here.
  await page.waitForTimeout(3_000)
  const { durations: samples, updates } = await page.evaluate(async (stateCipher) => {
    const { store, tools } = window.__korvane
    const durations = []
    const updates = []
    const isState = (data) => {
      const envelope = JSON.parse(data)
      return envelope.invokeMethod === 'forwardData' && envelope.value.command.length === stateCipher
    }
    window.__afterMessage = (data, ms) => {
      if (isState(data)) durations.push(ms)
    }
    window.__afterUpdate = (data, ms) => {
      if (isState(data)) updates.push(ms)
    }
    const relays = store.themeList[0].relayList
    for (let i = 0; i < 400; i++) {
      tools.sendRelay(relays[(i * 41) % relays.length], i % 2 ? 0 : 255)
      await new Promise((resolve) => setTimeout(resolve, 20))
    }
    await new Promise((resolve) => setTimeout(resolve, 1_000))
    window.__afterMessage = undefined
    window.__afterUpdate = undefined
    return { durations, updates }
  }, STATE_CIPHER)

  const sorted = (values) => [...values].sort((a, b) => a - b)
  const pick = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))]
  const ms = (v) => `${v.toFixed(1)} ms`
  const us = (v) => `${(v * 1000).toFixed(0)} µs`
  console.log(`discovery to all ${BOARDS} boards online, ${rounds.length} re-initialisations: median ${ms(pick(rounds, 0.5))}, min ${ms(sorted(rounds)[0])}, max ${ms(sorted(rounds).at(-1))}`)
  console.log(
    `event-thread time per peripheral-state frame, ${samples.length} frames, ${ENTRIES} entries: median ${us(pick(samples, 0.5))}, mean ${us(samples.reduce((a, b) => a + b, 0) / samples.length)}, p95 ${us(pick(samples, 0.95))}, max ${us(sorted(samples).at(-1))}`,
  )
  console.log(
    `  with the tiles' update (${ENTRIES} relay tiles, shown): median ${us(pick(updates, 0.5))}, mean ${us(updates.reduce((a, b) => a + b, 0) / updates.length)}, p95 ${us(pick(updates, 0.95))}, max ${us(sorted(updates).at(-1))}`,
  )
  if (samples.length < 300) throw new Error(`only ${samples.length} peripheral states came back for 400 commands`)
} finally {
  await browser.close()
}
