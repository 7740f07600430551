import { chromium, expect, test, type Browser, type Page } from '@playwright/test'
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { chromiumLaunchOptions } from '../e2e/chromium'
import { openDisplayClient, type DisplayClient } from './display-client'
import { storedLabShop } from './helpers'
import { dataDir, startKorvane, stopKorvane, type Backend } from './korvane'

// A room's display on a TV of the shop network, end to end in the lab: Korvane on the PC with
// the shop network on at 10.77.0.1, the room's display address read from the console's dialog,
// opened in a Chromium inside krv-b1; hints sent from the console page show on the TV, timed
// from the operator's click to the text on the TV while 11 more displays are connected. This
// test starts and stops its own backend (the room settings are stored before it starts), so ./run
// runs it after its own backend has stopped, beside the cloud flows.
const lab = process.env.KORVANE_LAB_DIR ?? ''
const korvane = process.env.KORVANE_BIN ?? ''

test.skip(!lab || !korvane, 'runs in the network lab only, with its own backend: console/e2e-lab/run')

const PC = '10.77.0.1'
const HINTS = 20
// Beside the TV: plain clients from three loopback addresses, four each at most.
const MORE_DISPLAYS = 11

function pageUrl(home: string): string {
  const token = readFileSync(join(dataDir(home), 'channel.token'), 'utf8').trim()
  return `${pathToFileURL(fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))).href}?token=${token}`
}

/** Debian's Chromium in a board's namespace, launched through ./tv-chromium. */
const tvBrowser = (namespace: string) =>
  chromium.launch({
    ...chromiumLaunchOptions,
    executablePath: fileURLToPath(new URL('./tv-chromium', import.meta.url)),
    env: { ...process.env, KORVANE_TV_NS: namespace, KORVANE_CHROMIUM: chromiumLaunchOptions.executablePath },
  })

const clockBar = (page: Page) => page.getByRole('region', { name: '计时' })

/** Nearest-rank percentile of samples (ms). */
function percentile(samples: number[], p: number): number {
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)]!
}

test('a room display on a TV of the shop network shows the countdown and each hint within a second', async ({ page }) => {
  test.setTimeout(90_000)
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  const home = mkdtempSync(join(lab, 'display-home.'))
  mkdirSync(join(dataDir(home), 'conf'), { recursive: true })
  writeFileSync(join(dataDir(home), 'conf', 'config.json'), JSON.stringify(storedLabShop()))
  // The lab shop (5) with the shop network on at the PC's lab address; Room A (group 11) with
  // room for every hint of the run, so that the console does not ask past its budget.
  const rooms = { current: '5', shops: { '5': { displayNetwork: { enabled: true, address: PC }, rooms: { '11': { hintBudget: 99 } }, shopName: '' } } }
  writeFileSync(join(dataDir(home), 'conf', 'rooms.json'), JSON.stringify(rooms))

  let backend: Backend | undefined
  let tv: Browser | undefined
  const clients: DisplayClient[] = []
  try {
    backend = await startKorvane(korvane, home)
    // The time of the operator's click on 发送, read in the console page.
    await page.addInitScript(() =>
      addEventListener(
        'click',
        (event) => {
          if ((event.target as Element).closest('button')?.textContent?.trim() === '发送') Object.assign(window, { sentAt: Date.now() })
        },
        true,
      ),
    )
    await page.setViewportSize({ width: 1280, height: 720 })
    await page.goto(pageUrl(home))
    const roomA = page.getByRole('navigation').getByRole('button', { name: 'Room A', exact: true })
    await expect(roomA).toBeVisible({ timeout: 15_000 })
    await roomA.click()
    await clockBar(page).getByRole('button', { name: '开始' }).click()
    await expect(clockBar(page).getByRole('timer')).toHaveAttribute('aria-label', /进行中$/)

    let address = ''
    await test.step("the room's display dialog shows its address on the shop network", async () => {
      await page.getByRole('navigation').getByRole('button', { name: '房间显示 Room A' }).click()
      const dialog = page.getByRole('dialog', { name: '房间显示 Room A' })
      const shown = dialog.getByRole('region', { name: '店铺网络上的显示地址' }).getByText(/^http:/)
      await expect(shown).toHaveText(new RegExp(`^http://${PC.replaceAll('.', '\\.')}:31002/display\\.html\\?key=[0-9a-f]{32}$`), { timeout: 10_000 })
      address = (await shown.textContent())!
      await dialog.getByRole('button', { name: '退出' }).click()
      await expect(dialog).toBeHidden()
    })

    const screen = await test.step('a TV in krv-b1 opens the address: the countdown runs', async () => {
      tv = await tvBrowser('b1')
      // Not the PC's namespace: the display listener of the PC's own loopback is out of reach.
      const loopback = await tv.newPage()
      await expect(loopback.goto('http://127.0.0.1:31002/display.html')).rejects.toThrow(/ERR_CONNECTION_REFUSED/)
      await loopback.close()
      const screen = await tv.newPage({ viewport: { width: 1280, height: 720 } })
      screen.on('pageerror', (error) => errors.push(`TV: ${error.message}`))
      await screen.goto(address)
      await expect(screen.getByRole('timer')).toHaveText(/^59:[0-5]\d$/, { timeout: 15_000 })
      const first = await screen.getByRole('timer').textContent()
      await expect(screen.getByRole('timer')).not.toHaveText(first!, { timeout: 5_000 })
      // When each hint's text first shows on the TV, by the TV's clock (the same machine's).
      await screen.evaluate(() => {
        const shownAt: Record<string, number> = {}
        Object.assign(window, { shownAt })
        new MutationObserver(() => {
          for (const match of document.body.innerText.matchAll(/Lab hint (\d+)\b/g)) shownAt[match[1]!] ??= Date.now()
        }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
      })
      return screen
    })

    const key = new URL(address).searchParams.get('key')!
    for (let i = 0; i < MORE_DISPLAYS; i++) clients.push(await openDisplayClient(key, `127.0.0.${2 + Math.floor(i / 4)}`))

    const delays: number[] = []
    await test.step(`${HINTS} hints from the console's clock bar, each on the TV within a second, ${1 + MORE_DISPLAYS} displays connected`, async () => {
      for (let n = 1; n <= HINTS; n++) {
        const text = `Lab hint ${n} under the rug`
        await clockBar(page).getByRole('button', { name: '发送提示' }).click()
        const dialog = page.getByRole('dialog', { name: '发送提示: Room A' })
        await dialog.getByRole('textbox', { name: '提示内容' }).fill(text)
        await dialog.getByRole('button', { name: '发送', exact: true }).click()
        await expect(dialog).toBeHidden()
        await expect(screen.getByText(text)).toBeVisible({ timeout: 10_000 })
        const sentAt = await page.evaluate(() => (window as unknown as { sentAt: number }).sentAt)
        const shownAt = await screen.evaluate((n) => (window as unknown as { shownAt: Record<string, number> }).shownAt[n], String(n))
        expect(shownAt, `the TV's time of hint ${n}`).toBeDefined()
        delays.push(shownAt! - sentAt)
      }
      console.log(
        `hint sent (click) to shown on the TV, ${HINTS} hints, ${1 + MORE_DISPLAYS} displays: ` +
          `median ${percentile(delays, 50)} ms, p99 ${percentile(delays, 99)} ms, max ${Math.max(...delays)} ms`,
      )
      expect(Math.max(...delays)).toBeLessThan(1_000)
      // The other displays were served too: each holds the last hint.
      for (const client of clients) await expect.poll(() => client.messages.at(-1) ?? '').toContain(`Lab hint ${HINTS} under the rug`)
    })
    expect(errors).toEqual([])
  } finally {
    for (const client of clients) client.close()
    await tv?.close()
    await stopKorvane(backend)
  }
})
