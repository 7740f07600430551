// The journal's timeline in the network lab: a day of 50 000 events read back by the console
// page from the real backend, and shown as a timeline.
//   node journal.mjs write DIR     the stored config.json and today's journal file
//   node journal.mjs measure DIR   opens the page (inside krv-pc) and measures
import { createRequire } from 'node:module'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { day, dayLines, ROOMS } from './journalDay.mjs'

const here = fileURLToPath(new URL('.', import.meta.url))
const consoleDir = join(here, '../../console')
const [mode, dir] = process.argv.slice(2)
const EVENTS = Number(process.env.KORVANE_BENCH_EVENTS ?? 50_000)
const ROUNDS = Number(process.env.KORVANE_BENCH_ROUNDS ?? 5)

if (mode === 'write') {
  const theme = (name) => ({
    themeName: name,
    projectInfoArr: [],
    gameList: Array.from({ length: 8 }, (_, i) => ({ id: 100 + i, systemId: i, name: `谜题 ${i + 1}`, coreId: 1, visible: true })),
    relayList: [],
    musicList: [],
    combList: [],
  })
  const doc = {
    shopInfo: { id: 5, shopName: 'Bench shop' },
    shopGroupsInfo: ROOMS.map((id, i) => ({ id, pcConfig: null, defaultPcConfig: JSON.stringify(theme(`房间 ${i + 1}`)) })),
  }
  mkdirSync(join(dir, 'home/korvane-home/conf'), { recursive: true })
  writeFileSync(join(dir, 'home/korvane-home/conf/config.json'), JSON.stringify(doc))
  const lines = dayLines(EVENTS, Date.now())
  const text = lines.join('\n') + '\n'
  mkdirSync(join(dir, 'home/korvane-home/journal'), { recursive: true })
  writeFileSync(join(dir, 'home/korvane-home/journal', `${day(Date.now())}.jsonl`), text)
  console.log(`events: ${EVENTS}, bytes: ${Buffer.byteLength(text)}, day: ${day(Date.now())}`)
  process.exit(0)
}

const { chromium } = createRequire(join(consoleDir, 'package.json'))('playwright-core')
const token = readFileSync(join(dir, 'home/korvane-home/channel.token'), 'utf8').trim()
// KORVANE_BENCH_PAGE=<folder>: another build of the offline page (an unminified one for profiles).
const pageDir = process.env.KORVANE_BENCH_PAGE ?? join(consoleDir, 'dist-offline')
const url = `${pathToFileURL(join(pageDir, 'index.html')).href}?token=${token}`

const browser = await chromium.launch({
  executablePath: process.env.KORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
})
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))]
const rounds = []
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } })
  // From outside the console: when its first read leaves, and when the handler of the read's
  // last answer (today's, nothing more) has returned and every compressed page has been opened
  // and taken in (the page opens them with Response.text, then parses and takes them in within
  // the same task; a timer after the text comes runs after all of that).
  await page.addInitScript((today) => {
    const Native = WebSocket
    const t = (window.__journalBench = { readStart: 0, readEnd: 0, handlerEnd: 0, inflating: 0, inflatedAt: 0, intake: 0, pages: 0, bytes: 0, handler: 0, trace: [] })
    const text = Response.prototype.text
    Response.prototype.text = function () {
      t.inflating++
      return text.call(this).then((value) => {
        const opened = performance.now()
        setTimeout(() => {
          t.inflating--
          t.inflatedAt = performance.now()
          t.intake += t.inflatedAt - opened
        })
        return value
      })
    }
    window.WebSocket = class extends Native {
      send(data) {
        if (String(data).includes('"invokeMethod":"readJournal"') && !t.readEnd) {
          const now = performance.now()
          if (!t.readStart) t.readStart = now
          t.trace.push({ sent: now })
        }
        super.send(data)
      }
      set onmessage(handler) {
        super.onmessage = (event) => {
          const start = performance.now()
          handler.call(this, event)
          const end = performance.now()
          const text = String(event.data)
          if (text.startsWith('{"invokeMethod":"readJournal"')) {
            t.handler += end - start
            t.pages++
            t.bytes += text.length
            const asked = t.trace.find((r) => r.received === undefined)
            if (asked) Object.assign(asked, { received: start, handled: end, bytes: text.length })
            if (text.includes('"more":false') && text.includes(`"date":"${today}"`)) t.handlerEnd = performance.now()
          }
        }
      }
    }
  }, day(Date.now()))
  // KORVANE_BENCH_PROFILE=<folder>: a CPU profile of the last round's load and read-back
  // (read-back.cpuprofile); the profiler slows what it watches.
  const profiles = process.env.KORVANE_BENCH_PROFILE
  const cdp = await page.context().newCDPSession(page)
  if (profiles) await cdp.send('Profiler.enable')
  for (let round = 0; round <= ROUNDS; round++) {
    const profiled = profiles && round === ROUNDS
    if (profiled) await cdp.send('Profiler.start')
    await page.goto(url)
    await page.waitForFunction(
      () => {
        const t = window.__journalBench
        if (!t.handlerEnd || t.inflating > 0) return false
        t.readEnd = Math.max(t.handlerEnd, t.inflatedAt)
        return true
      },
      null,
      { timeout: 60_000, polling: 'raf' },
    )
    if (profiled) writeFileSync(join(profiles, 'read-back.cpuprofile'), JSON.stringify((await cdp.send('Profiler.stop')).profile))
    const read = await page.evaluate(() => window.__journalBench)
    // Shown: from the click to the frame after the list holds the rows.
    const show = async (name) =>
      page.evaluate(async (name) => {
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().endsWith(name))
        const start = performance.now()
        button.click()
        for (;;) {
          await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
          if (document.querySelectorAll('.timeline [role=listitem]').length > 0) break
        }
        return {
          ms: performance.now() - start,
          rows: document.querySelectorAll('.timeline [role=listitem]').length,
          count: Number(document.querySelector('.timeline .count')?.textContent),
        }
      }, name)
    const tab = await show('记录')
    const shop = await show('全店')
    // Scrolling: each step a jump of 50 rows, to the next frame with its rows drawn.
    const scroll = await page.evaluate(async () => {
      const view = document.querySelector('.timeline .viewport')
      const steps = []
      for (let i = 1; i <= 120; i++) {
        const start = performance.now()
        view.scrollTop = i * 50 * 44
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
        steps.push(performance.now() - start)
      }
      return steps
    })
    if (round === 0) continue // warm-up
    // Each answer's wait (its request sent to its message event: the backend, the socket and
    // Chromium's network side), apart for the days with no events and the pages that hold some.
    const answered = read.trace.filter((r) => r.received !== undefined)
    const waited = (rs) => rs.reduce((sum, r) => sum + (r.received - r.sent), 0)
    const empty = answered.filter((r) => r.bytes < 1000)
    const full = answered.filter((r) => r.bytes >= 1000)
    rounds.push({ waitEmpty: waited(empty), emptyDays: empty.length, waitPages: waited(full), fullPages: full.length, read: read.readEnd - read.readStart, handler: read.handler, intake: read.intake, outside: read.readEnd - read.readStart - read.handler - read.intake, pages: read.pages, bytes: read.bytes, tab: tab.ms, shop: shop.ms, drawn: shop.rows, count: shop.count, scrollP50: median(scroll), scrollP95: pct(scroll, 95), scrollMax: Math.max(...scroll) })
    console.log(JSON.stringify(rounds.at(-1)))
  }
} finally {
  await browser.close()
}
const summary = (key) => `${median(rounds.map((r) => r[key])).toFixed(1)} [${Math.min(...rounds.map((r) => r[key])).toFixed(1)} – ${Math.max(...rounds.map((r) => r[key])).toFixed(1)}]`
console.log(`events ${EVENTS}, ${rounds[0].pages} read answers, ${(rounds[0].bytes / 1e6).toFixed(2)} MB, ${ROUNDS} rounds after a warm-up (median [min – max], ms):`)
console.log(`  read (first read sent -> last answer handled and every compressed page taken in): ${summary('read')}`)
console.log(`    of which in the console's handler (parse, take in): ${summary('handler')}; opening compressed pages and taking them in: ${summary('intake')}; outside both (the backend's reads, the socket, the page's other work): ${summary('outside')}`)
console.log(`    waiting for answers (request sent -> message event): ${summary('waitEmpty')} for ${rounds[0].emptyDays} days without events, ${summary('waitPages')} for ${rounds[0].fullPages} answers with events`)
console.log(`  the journal tab, one room's timeline shown (click -> frame with rows): ${summary('tab')}`)
console.log(`  whole-shop timeline of ${rounds[0].count} events shown (click -> frame with rows): ${summary('shop')}, rows drawn ${rounds[0].drawn}`)
console.log(`  read + shown: ${median(rounds.map((r) => r.read + r.shop)).toFixed(1)}`)
console.log(`  scroll step of 50 rows to its frame: p50 ${summary('scrollP50')}, p95 ${summary('scrollP95')}, max ${summary('scrollMax')}`)
