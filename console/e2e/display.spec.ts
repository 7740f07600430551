import { chromium, expect as baseExpect, test, type LaunchOptions, type Page } from '@playwright/test'
import { PNG } from 'pngjs'
import { chromiumLaunchOptions } from './chromium'
import { DISPLAY_KEY, displayState, startDisplayServer, type DisplayServer } from './display-server'

// The room display page of the product build, served by a stand-in listener: the countdown on
// the backend's clock, a hint with its chime, the end, the loss of the connection and a key
// that is not (or no longer) valid. A player never clicks: the tests only look.

// Generous waits: the machine may be busy with builds.
const expect = baseExpect.configure({ timeout: 10_000 })

// Sound allowed, as a display set up for it; one test below takes the browser's default.
const SOUND = [...chromiumLaunchOptions.args, '--autoplay-policy=no-user-gesture-required']
test.use({ launchOptions: { ...chromiumLaunchOptions, args: SOUND } })

let server: DisplayServer
test.beforeEach(async () => {
  server = await startDisplayServer()
})
test.afterEach(async () => {
  await server.close()
})

// The chimes a page played (each is one oscillator started), and whether the browser has let
// its sound run yet (a chime wanted before that is not played).
async function watchSound(page: Page) {
  await page.addInitScript(() => {
    const w = window as unknown as { __chimes: number; __soundOn: boolean }
    w.__chimes = 0
    w.__soundOn = false
    const start = OscillatorNode.prototype.start
    OscillatorNode.prototype.start = function (...args: Parameters<typeof start>) {
      w.__chimes += 1
      return start.apply(this, args)
    }
    const resume = AudioContext.prototype.resume
    AudioContext.prototype.resume = function () {
      return resume.call(this).then(() => {
        if (this.state === 'running') w.__soundOn = true
      })
    }
  })
  return {
    chimes: () => page.evaluate(() => (window as unknown as { __chimes: number }).__chimes),
    on: () => expect.poll(() => page.evaluate(() => (window as unknown as { __soundOn: boolean }).__soundOn)).toBe(true),
  }
}

// What the page breaks of its own security policy (an inline style or script, an eval).
function policyViolations(page: Page): string[] {
  const seen: string[] = []
  page.on('console', (message) => {
    if (message.text().includes('Content Security Policy')) seen.push(message.text())
  })
  return seen
}

/** The height of the bright pixels in the element's picture (what a player sees of its digits). */
async function inkHeight(page: Page, selector: string): Promise<number> {
  const png = PNG.sync.read(await page.locator(selector).screenshot())
  let top = -1
  let bottom = -1
  for (let y = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++) {
      const i = (y * png.width + x) * 4
      if ((png.data[i] ?? 0) + (png.data[i + 1] ?? 0) + (png.data[i + 2] ?? 0) > 3 * 128) {
        if (top < 0) top = y
        bottom = y
        break
      }
    }
  }
  return top < 0 ? 0 : bottom - top + 1
}

/** A page in a browser of its own (other launch options than the file's). */
async function inBrowser(options: LaunchOptions, use: (page: Page) => Promise<void>) {
  const browser = await chromium.launch(options)
  try {
    await use(await browser.newPage())
  } finally {
    await browser.close()
  }
}

const timer = (page: Page) => page.getByRole('timer')
const notice = (page: Page) => page.getByRole('status')

test('the countdown runs on the backend clock, large at both screen sizes, with no pointer and nothing against the page policy', async ({ page }) => {
  const violations = policyViolations(page)
  for (const [width, height] of [
    [1920, 1080],
    [1280, 720],
  ] as const) {
    // The backend's clock an hour ahead of this one: the display counts by the backend's
    // (58:55 left, less the seconds a loaded machine takes to show the page).
    server.send(displayState({ now: Date.now() + 3_600_000, playedMs: 65_000, hint: 'Look under the rug' }))
    await page.setViewportSize({ width, height })
    await page.goto(server.url())
    await expect(timer(page)).toHaveText(/^58:(5[0-5]|4\d)$/)
    const first = await timer(page).textContent()
    await expect(timer(page)).not.toHaveText(first ?? '')
    expect(await inkHeight(page, '.time')).toBeGreaterThanOrEqual(height / 5)
  }
  expect(await page.evaluate(() => getComputedStyle(document.body).cursor)).toBe('none')
  await expect(page.getByRole('button')).toHaveCount(0)
  await expect(notice(page)).toBeHidden()
  expect(violations).toEqual([])
})

test('a new hint shows and chimes once; the count shows when the room shows it', async ({ page }) => {
  const sound = await watchSound(page)
  const chimes = sound.chimes
  const now = Date.now()
  server.send(displayState({ now, playedMs: 600_000, hint: 'The first hint', hintTs: now - 5_000 }))
  await page.goto(server.url())
  await expect(page.getByText('The first hint')).toBeVisible()
  await expect(page.getByText('已用提示 1')).toBeVisible()
  // The hint showing at load is not news.
  await sound.on()
  expect(await chimes()).toBe(0)

  const later = Date.now()
  server.send(displayState({ now: later, playedMs: 600_000 + (later - now), hint: 'Turn the second dial to seven', hintTs: later, hintCount: 2 }))
  await expect(page.getByText('Turn the second dial to seven')).toBeVisible()
  await expect(page.getByText('已用提示 2')).toBeVisible()
  expect(await chimes()).toBe(1)

  // The same hint again (another change of the room) and the count hidden: no chime (the page
  // starts a chime as it takes the state in), no count.
  server.send(displayState({ now: later, playedMs: 600_000, hint: 'Turn the second dial to seven', hintTs: later, hintCount: 2, showHintCount: false }))
  await expect(page.getByText('已用提示 2')).toBeHidden()
  expect(await chimes()).toBe(1)
})

test('a hint of any length fits its box whole, a short one in large type', async ({ page }) => {
  const sizes: number[] = []
  for (const text of ['向左看', '请把三把钥匙按照墙上壁画中的颜色顺序插入书架下方的锁孔，'.repeat(17).slice(0, 500)]) {
    server.send(displayState({ playedMs: 60_000, hint: text, hintTs: Date.now() }))
    await page.goto(server.url())
    const hint = page.getByText(text)
    await expect(hint).toBeVisible()
    const fit = await hint.evaluate((el) => ({ whole: el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1, size: parseFloat(getComputedStyle(el).fontSize) }))
    const box = await hint.boundingBox()
    expect(fit.whole).toBe(true)
    expect((box?.y ?? 0) + (box?.height ?? 0)).toBeLessThanOrEqual(720)
    sizes.push(fit.size)
  }
  expect(sizes[0]).toBeGreaterThan(50)
  expect(sizes[1]).toBeLessThan(sizes[0] ?? 0)
})

for (const c of [
  { name: 'escaped', fixture: { playedMs: 3_000_000, end: 'escape', endMs: 2_833_000 }, zh: '通关 47:13', en: 'Escaped 47:13' },
  { name: 'failed', fixture: { playedMs: 3_000_000, end: 'fail', endMs: 2_000_000 }, zh: '未通关', en: 'Not escaped' },
  { name: 'time up', fixture: { playedMs: 3_700_000 }, zh: '时间到', en: "Time's up" },
] as const) {
  test(`the end, ${c.name}, in both languages`, async ({ page }) => {
    server.send(displayState({ ...c.fixture, hint: 'A hint' }))
    await page.goto(server.url())
    await expect(page.getByText(c.zh, { exact: true })).toBeVisible()
    if (c.name === 'time up') await expect(timer(page)).toHaveText('0:00')
    else await expect(timer(page)).toBeHidden()
    server.send(displayState({ ...c.fixture, hint: 'A hint', language: 'en' }))
    await expect(page.getByText(c.en, { exact: true })).toBeVisible()
  })
}

test('no game: the shop name alone', async ({ page }) => {
  server.send(displayState({ shopName: 'Tervolt Escape', hint: 'A leftover hint' }))
  await page.goto(server.url())
  await expect(page.getByText('Tervolt Escape')).toBeVisible()
  await expect(timer(page)).toBeHidden()
  await expect(page.getByText('A leftover hint')).toBeHidden()
})

test('a lost connection: the display says it waits, comes back by itself and shows the state', async ({ page }) => {
  test.setTimeout(60_000)
  server.send(displayState({ playedMs: 60_000 }))
  await page.goto(server.url())
  await expect(timer(page)).toHaveText(/^5[89]:\d\d$/)
  await server.stop()
  await expect(notice(page)).toHaveText('连接中断，正在重新连接…')
  // The countdown goes on meanwhile: its events are all it needs.
  const during = await timer(page).textContent()
  await expect(timer(page)).not.toHaveText(during ?? '')

  await server.restart()
  server.send(displayState({ playedMs: 60_000, hint: 'Back again' }))
  await expect(page.getByText('Back again')).toBeVisible({ timeout: 30_000 })
  await expect(notice(page)).toBeHidden()
})

test('a wrong key, and a renewed one: the display says the key is not valid and asks for the new address', async ({ page }) => {
  test.setTimeout(60_000)
  await page.goto(server.url('ffffffffffffffffffffffffffffffff'))
  // No state yet, so no language: the words come in both.
  await expect(notice(page)).toHaveText(/密钥无效.*\n.*key is not valid/s)
  await expect(timer(page)).toBeHidden()

  server.send(displayState({ playedMs: 60_000, language: 'en' }))
  await page.goto(server.url(DISPLAY_KEY))
  await expect(timer(page)).toBeVisible()
  server.renew('fedcba9876543210fedcba9876543210')
  await expect(notice(page)).toHaveText("This display's key is not valid. Ask the game master for the new display address.")
  await expect(timer(page)).toBeHidden()
})

test('where the browser holds sound back, the display says so, and a click lets the chime play', async () => {
  // Chromium's default rule for sound.
  await inBrowser(chromiumLaunchOptions, async (page) => {
    const { chimes } = await watchSound(page)
    server.send(displayState({ playedMs: 60_000, language: 'en' }))
    await page.goto(server.url())
    await expect(notice(page)).toHaveText('The browser holds the hint chime back: click the screen to turn it on.')
    await page.mouse.click(300, 300)
    await expect(notice(page)).toBeHidden()
    server.send(displayState({ playedMs: 61_000, language: 'en', hint: 'Now with sound', hintTs: Date.now() }))
    await expect(page.getByText('Now with sound')).toBeVisible()
    expect(await chimes()).toBe(1)
  })
})

// The page's CPU time with a game running, as a share of one core, over KORVANE_DISPLAY_REST_S
// seconds (10 unless set; 60 for the figure in the README), from Chromium's own counters: the
// page's main thread (`ThreadTime`, what is held under 1 %: a display that drew every frame
// would take tens of percent) and its whole renderer process (`ProcessTime`). `TaskDuration` is
// wall time and swells with the machine's load, so it is only logged. In a browser of its own,
// with no trace, whose screen captures would be most of what is measured.
test('at rest the page takes under 1 % of a core', async () => {
  const seconds = Number(process.env.KORVANE_DISPLAY_REST_S ?? 10)
  test.setTimeout((seconds + 30) * 1000)
  await inBrowser({ ...chromiumLaunchOptions, args: SOUND }, async (page) => {
    server.send(displayState({ playedMs: 60_000, hint: 'Resting' }))
    await page.goto(server.url())
    await expect(page.getByText('Resting')).toBeVisible()
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Performance.enable')
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    await page.waitForTimeout(2_000)
    const [before, wall0] = [await metrics(), Date.now()]
    await page.waitForTimeout(seconds * 1000)
    const [after, wall] = [await metrics(), (Date.now() - wall0) / 1000]
    const share = (name: string) => ((after[name] ?? NaN) - (before[name] ?? NaN)) / wall
    const percent = (name: string) => `${(share(name) * 100).toFixed(2)} %`
    console.log(`display at rest over ${seconds} s: main thread ${percent('ThreadTime')}, renderer process ${percent('ProcessTime')}, task wall time ${percent('TaskDuration')} of a core`)
    expect(share('ThreadTime')).toBeLessThan(0.01)
  })
})
