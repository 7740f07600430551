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

// KORVANE_BENCH_SHOP=1: a shop of 12 themes x 5 boards (two projects a theme, 24 in all), 40
// relay ports a board, so 200 relay tiles a theme; the first theme's shown.
const SHOP = process.env.KORVANE_BENCH_SHOP === '1'
const THEMES = SHOP ? 12 : 1
const BOARDS = SHOP ? 60 : 50
const PROJECTS = 5
// 50 boards x 40 relay ports = 2000 entries; KORVANE_BENCH_PORTS=4 gives the 200 tiles of the
// screens' benchmark, shown on the relay tab.
const PORTS = SHOP ? 40 : Number(process.env.KORVANE_BENCH_PORTS ?? 40)
const ENTRIES = BOARDS * PORTS
// A relay unit's state: header 12 bytes, unit address, one byte per port; PKCS#7 pads to blocks.
const STATE_CIPHER = Math.ceil((13 + PORTS + 1) / 16) * 16
const address = (i) => `10.77.0.${i === 0 ? 11 : 20 + i}`
// In the shop, board i belongs to theme floor(i / 5): its first three boards to one project, its last two to another.
const projectId = (i) => (SHOP ? String(2001 + 2 * Math.floor(i / 5) + (i % 5 < 3 ? 0 : 1)) : String(2001 + (i % PROJECTS)))
const coreId = (i) => 5000 + i

if (mode === 'write') {
  const boards = Array.from({ length: BOARDS }, (_, i) => ({
    coreId: coreId(i),
    projectId: projectId(i),
    address: address(i),
    relays: [{ boardAddr: 1, ports: PORTS }],
  }))
  writeFileSync(join(dir, 'boards.json'), JSON.stringify({ boards }))
  const themeOf = (name, ofTheme) => {
    const own = boards.filter((_, i) => ofTheme(i))
    const projects = [...new Set(own.map((b) => b.projectId))]
    return {
      themeName: name,
      projectInfoArr: projects.map((id) => ({
        projectId: id,
        coreIdArr: own.filter((b) => b.projectId === id).map((b) => ({ coreId: b.coreId, serialNumber: `S${b.coreId}` })),
      })),
      gameList: [],
      relayList: own.flatMap((b) =>
        Array.from({ length: PORTS }, (_, port) => ({
          id: (b.coreId - 5000) * PORTS + port,
          systemId: (b.coreId - 5000) * PORTS + port,
          name: `relay ${b.coreId - 5000}.${port + 1}`,
          projectId: b.projectId,
          coreId: b.coreId,
          addrObj: { boardAddr: 1, portAddr: port + 1 },
          visible: true,
        })),
      ),
      musicList: [],
      combList: [],
    }
  }
  const themes = SHOP ? Array.from({ length: THEMES }, (_, t) => themeOf(`Room ${t + 1}`, (i) => Math.floor(i / 5) === t)) : [themeOf('Bench room', () => true)]
  const doc = {
    shopInfo: { id: 1, shopName: 'Bench shop' },
    shopGroupsInfo: themes.map((theme, g) => ({ id: g + 1, pcConfig: null, defaultPcConfig: JSON.stringify(theme) })),
  }
  writeFileSync(join(dir, 'config.json'), JSON.stringify(doc))
  console.log(`addresses: ${Array.from({ length: BOARDS }, (_, i) => address(i)).join(' ')}`)
  process.exit(0)
}

const { chromium } = createRequire(join(consoleDir, 'package.json'))('playwright-core')
const token = readFileSync(join(dir, 'home/korvane-home/channel.token'), 'utf8').trim()
// KORVANE_BENCH_PAGE: another build of the lab page (a folder like console/dist-lab), to compare.
const pageDir = process.env.KORVANE_BENCH_PAGE ?? join(consoleDir, 'dist-lab')
const url = `${pathToFileURL(join(pageDir, 'index.html')).href}?token=${token}`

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
  // When the last board of the shop came online and when the first frame left, in ms from the
  // start of the page's navigation.
  await page.addInitScript(() => {
    const send = WebSocket.prototype.send
    WebSocket.prototype.send = function (data) {
      if (window.__firstFrameAt === undefined && String(data).includes('"forwardData"')) window.__firstFrameAt = performance.now()
      return send.call(this, data)
    }
    window.__afterMessage = (_, __, end) => {
      const themes = window.__korvane?.store.themeList ?? []
      if (window.__allOnlineAt !== undefined || themes.length === 0) return
      if (themes.every((theme) => theme.projectInfoArr.every((p) => p.coreIdArr.every((b) => b.idLine)))) window.__allOnlineAt = end
    }
  })
  const allOnline = () =>
    page.evaluate(() => {
      const themes = window.__korvane.store.themeList
      return themes.length > 0 && themes.every((theme) => theme.projectInfoArr.every((p) => p.coreIdArr.every((b) => b.idLine)))
    })
  // KORVANE_BENCH_PROFILE=<folder>: CPU profiles for DevTools of the reloads (page-loads), the
  // relay commands (relay-commands) and each 30 s at rest below (relay-tab, overview), each
  // a .cpuprofile; build the page unminified to read its function names.
  const profiles = process.env.KORVANE_BENCH_PROFILE
  const cdp = await page.context().newCDPSession(page)
  if (profiles) await cdp.send('Profiler.enable')
  const stopProfile = async (name) => {
    if (profiles) writeFileSync(join(profiles, `${name}.cpuprofile`), JSON.stringify((await cdp.send('Profiler.stop')).profile))
  }

  const starts = []
  for (let load = 0; load < (SHOP ? 5 : 1); load++) {
    if (load === 0) await page.goto(url)
    else await page.reload()
    for (let i = 0; i < 300 && !(await allOnline()); i++) await page.waitForTimeout(100)
    if (!(await allOnline())) throw new Error('not every board came online after the page load')
    starts.push(await page.evaluate(() => ({ fromNavigation: window.__allOnlineAt, fromFirstFrame: window.__allOnlineAt - window.__firstFrameAt })))
    await page.waitForTimeout(2_000)
    if (profiles && SHOP && load === 0) await cdp.send('Profiler.start')
  }
  if (SHOP) await stopProfile('page-loads')
  await page.evaluate(() => (window.__afterMessage = undefined))
  // The shop overview comes first: its first card opens the first theme, whose relay tab is shown.
  await page.getByRole('region', { name: '店铺总览' }).getByRole('button').first().click()
  await page.getByRole('tab', { name: '开关' }).click()
  // A tile's accessible name is its entry's name, then its state in words.
  const relayTiles = page.getByRole('button', { name: /^relay \d+\.\d+, / })
  await relayTiles.first().waitFor()
  const tiles = await relayTiles.count()

  // 1. Re-initialise (which sends the first discovery at once) until every board is online.
  const rounds = []
  for (let r = 0; r < 7; r++) {
    await page.waitForTimeout(3_000) // let the data answers and heartbeats of the last round settle
    rounds.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const { store, supervisor } = window.__korvane
            const boards = store.themeList[0].projectInfoArr.flatMap((p) => p.coreIdArr)
            window.__afterMessage = (_, __, end) => {
              if (boards.every((b) => b.idLine)) {
                window.__afterMessage = undefined
                resolve(end - start)
              }
            }
            const start = performance.now()
            supervisor.initRadio()
          }),
      ),
    )
  }

  // 2. Relay commands, one every 20 ms over every board: each brings back an acknowledgement
  // (16 bytes of ciphertext) and a 53-byte peripheral state, the only 64-byte ciphertext here.
  await page.waitForTimeout(3_000)
  if (profiles) await cdp.send('Profiler.start')
  const { durations: samples, updates } = await page.evaluate(async (stateCipher) => {
    const { store, supervisor } = window.__korvane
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
      supervisor.sendRelay(relays[(i * 41) % relays.length], i % 2 ? 0 : 255)
      await new Promise((resolve) => setTimeout(resolve, 20))
    }
    await new Promise((resolve) => setTimeout(resolve, 1_000))
    window.__afterMessage = undefined
    window.__afterUpdate = undefined
    return { durations, updates }
  }, STATE_CIPHER)
  await stopProfile('relay-commands')

  // The page's main-thread time while every board heartbeats and nothing changes: 30 s on the
  // relay tab, then 30 s on the shop overview.
  await cdp.send('Performance.enable')
  const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  const idleShare = async (name) => {
    await page.waitForTimeout(5_000)
    if (profiles) await cdp.send('Profiler.start')
    const [task0, wall0] = [await taskSeconds(), Date.now()]
    await page.waitForTimeout(30_000)
    const share = (await taskSeconds() - task0) / ((Date.now() - wall0) / 1000)
    await stopProfile(name)
    return share
  }
  const idleRelayTab = await idleShare('relay-tab')
  let idleOverview
  if (SHOP) {
    await page.getByRole('button', { name: '店铺总览' }).click()
    idleOverview = await idleShare('overview')
  }

  const sorted = (values) => [...values].sort((a, b) => a - b)
  const pick = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))]
  const ms = (v) => `${v.toFixed(1)} ms`
  const us = (v) => `${(v * 1000).toFixed(0)} µs`
  const pct = (v) => `${(v * 100).toFixed(2)} %`
  if (SHOP) {
    const nav = starts.map((x) => x.fromNavigation)
    const first = starts.map((x) => x.fromFirstFrame)
    console.log(`shop of ${THEMES} themes, ${BOARDS} boards, ${tiles} relay tiles shown`)
    console.log(`all ${BOARDS} boards online after a page load, ${starts.length} loads: from navigation ${nav.map(ms).join(', ')}; from the first discovery sent ${first.map(ms).join(', ')}`)
  }
  console.log(`discovery to all ${SHOP ? 5 : BOARDS} boards of the shown theme online, ${rounds.length} re-initialisations: median ${ms(pick(rounds, 0.5))}, min ${ms(sorted(rounds)[0])}, max ${ms(sorted(rounds).at(-1))}`)
  console.log(
    `event-thread time per peripheral-state frame, ${samples.length} frames, ${ENTRIES} entries: median ${us(pick(samples, 0.5))}, mean ${us(samples.reduce((a, b) => a + b, 0) / samples.length)}, p95 ${us(pick(samples, 0.95))}, max ${us(sorted(samples).at(-1))}`,
  )
  console.log(
    `  with the tiles' update (${SHOP ? `${tiles} of ${ENTRIES}` : ENTRIES} relay tiles shown): median ${us(pick(updates, 0.5))}, mean ${us(updates.reduce((a, b) => a + b, 0) / updates.length)}, p95 ${us(pick(updates, 0.95))}, max ${us(sorted(updates).at(-1))}`,
  )
  console.log(`page main-thread time, every board heartbeating, nothing changing: relay tab ${pct(idleRelayTab)} of one core${SHOP ? `, shop overview ${pct(idleOverview)}` : ''}`)
  console.log(
    `  p99: handler ${us(pick(samples, 0.99))}, handler and tile update ${us(pick(updates, 0.99))}`,
  )
  if (samples.length < 300) throw new Error(`only ${samples.length} peripheral states came back for 400 commands`)
} finally {
  await browser.close()
}
