import { expect, test, type Page } from '@playwright/test'
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { screenshot, storedLabShop } from './helpers'
import { dataDir, startKorvane, stopKorvane, type Backend } from './korvane'

// The game clock and the shop's journal on the offline edition's product build, in the network
// lab, as an operator: the clock goes on through a reload and a restart of Korvane, a board's
// report and the operator's commands (one acknowledged, one failed) appear in the timeline, and
// the day's CSV holds every journaled event. This test starts and stops its own backend (it
// restarts it), so ./run runs it after its own backend has stopped, beside the cloud flows.
const lab = process.env.KORVANE_LAB_DIR ?? ''
const korvane = process.env.KORVANE_BIN ?? ''

test.skip(!lab || !korvane, 'runs in the network lab only, with its own backend: console/e2e-lab/run')

const tell = (board: string, command: string) => appendFileSync(`${lab}/${board}.in`, `${command}\n`)


function pageUrl(home: string): string {
  const token = readFileSync(join(dataDir(home), 'channel.token'), 'utf8').trim()
  return `${pathToFileURL(fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))).href}?token=${token}`
}


/** Today's journal file, one parsed event a line. */
function journalLines(home: string): { ts: number; kind: string; theme: string; data?: Record<string, unknown> }[] {
  const now = new Date()
  const day = `${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, '0')}${String(now.getDate()).padStart(2, '0')}`
  const file = join(dataDir(home), 'journal', `${day}.jsonl`)
  if (!existsSync(file)) return []
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line))
}


// ---- what the operator sees

const room = (page: Page, name: string) => page.getByRole('navigation').getByRole('button', { name, exact: true })
const tab = (page: Page, name: string) => page.getByRole('tab', { name }).click()
const clockBar = (page: Page) => page.getByRole('region', { name: '计时' })
const timeline = (page: Page) => page.getByRole('list', { name: '时间线' })
const timelineRow = (page: Page, text: string) => timeline(page).getByRole('listitem').filter({ hasText: text })

/** The large clock's time left, ms (negative in overtime), and its state in words. */
async function shownClock(page: Page): Promise<{ left: number; state: string }> {
  const label = (await clockBar(page).getByRole('timer').getAttribute('aria-label')) ?? ''
  const match = /(\+?)(\d+):(\d\d) (\S+)$/.exec(label)
  expect(match, `clock label ${label}`).not.toBeNull()
  const seconds = Number(match![2]) * 60 + Number(match![3])
  return { left: (match![1] ? -1 : 1) * seconds * 1000, state: match![4]! }
}

/** Time left by the journal's start event: what every console must show. */
function expectedLeft(home: string): number {
  const start = journalLines(home)
    .filter((e) => e.kind === 'clock' && e.data?.op === 'start')
    .at(-1)
  expect(start, 'a clock start in the journal').toBeDefined()
  return Number(start!.data!.gameLength) - (Date.now() - start!.ts)
}

async function openRoomA(page: Page, home: string) {
  await page.goto(pageUrl(home))
  await expect(page.getByRole('region', { name: '店铺总览' }).getByRole('button', { name: /^Room A,/ })).toContainText('3/3', { timeout: 15_000 })
  await room(page, 'Room A').click()
  await expect(clockBar(page).getByRole('timer')).toBeVisible()
}

test('the game clock and the journal: reload, commands, a board report, CSV, a restart', async ({ page }) => {
  test.setTimeout(240_000)
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  await page.setViewportSize({ width: 1280, height: 720 })
  const home = mkdtempSync(join(lab, 'journal-home.'))
  mkdirSync(join(dataDir(home), 'conf'), { recursive: true })
  writeFileSync(join(dataDir(home), 'conf', 'config.json'), JSON.stringify(storedLabShop()))
  let backend: Backend | undefined = await startKorvane(korvane, home)
  try {
    await test.step('the operator starts the clock: it counts down from 60 minutes', async () => {
      await openRoomA(page, home)
      await expect(clockBar(page).getByRole('timer')).toHaveAttribute('aria-label', 'Room A 计时 60:00 未开始')
      await clockBar(page).getByRole('button', { name: '开始' }).click()
      await expect(clockBar(page).getByRole('timer')).toHaveAttribute('aria-label', /进行中$/)
      await expect(clockBar(page).getByRole('button', { name: '暂停' })).toBeVisible()
      // The menu row carries the clock while the game is on.
      await expect(page.getByRole('navigation').getByRole('timer', { name: /^Room A 计时/ })).toBeVisible()
      await page.waitForTimeout(2_500)
      const { left } = await shownClock(page)
      expect(Math.abs(left - expectedLeft(home))).toBeLessThanOrEqual(1_500)
      expect(left).toBeLessThan(60 * 60_000 - 1_000)
      await screenshot(page, 'journal-clock')
    })

    await test.step('after a reload the clock goes on', async () => {
      // The reloaded page journals its boards coming online again: within 3 s of the first
      // page's it would hold them once (an echo) while the file keeps both lines, and the CSV
      // below counts the file's lines.
      await page.waitForTimeout(3_000)
      await page.reload()
      await expect(page.getByRole('region', { name: '店铺总览' }).getByRole('button', { name: /^Room A,.* \d+:\d\d,.*计时 进行中/ })).toBeVisible({ timeout: 15_000 })
      await room(page, 'Room A').click()
      await expect(clockBar(page).getByRole('timer')).toHaveAttribute('aria-label', /进行中$/)
      const { left } = await shownClock(page)
      expect(Math.abs(left - expectedLeft(home))).toBeLessThanOrEqual(1_500)
    })

    await test.step("a board's report appears in the timeline, from and to with their labels", async () => {
      // The lab's earlier flows may have left the vault open: its stage is set first.
      await tab(page, '游戏')
      tell('b1', 'stage 258 12345 3')
      await expect(page.getByRole('button', { name: /^Vault, Code found/ })).toBeVisible({ timeout: 10_000 })
      tell('b1', 'stage 258 12345 100')
      await tab(page, '记录')
      await expect(timelineRow(page, 'Vault: Code found → Opened')).toBeVisible({ timeout: 10_000 })
      await expect(timelineRow(page, 'Vault: Code found → Opened')).toContainText('状态')
    })

    await test.step('a command appears with its acknowledgement', async () => {
      await tab(page, '开关')
      await page.getByRole('tabpanel', { name: '开关' }).getByRole('button', { name: /Lamp 1/ }).click()
      await tab(page, '记录')
      await expect(timelineRow(page, '指令 Lamp 1: 开,已确认')).toBeVisible({ timeout: 10_000 })
    })

    await test.step('a command its board never acknowledges appears as failed', async () => {
      tell('b1', 'ack 258 off')
      await tab(page, '开关')
      await page.getByRole('tabpanel', { name: '开关' }).getByRole('button', { name: /Lamp 2/ }).click()
      await tab(page, '记录')
      await expect(timelineRow(page, '指令 Lamp 2: 开,重发十次后失败')).toBeVisible({ timeout: 15_000 })
      tell('b1', 'ack 258 on')
      // Filters by kind: commands alone.
      for (const kind of ['计时', '状态', '主板', '配置']) await page.getByRole('group', { name: '类型筛选' }).getByRole('button', { name: kind }).click()
      await expect(timelineRow(page, '计时开始')).toHaveCount(0)
      await expect(timelineRow(page, '指令 Lamp 2')).toBeVisible()
      await page.getByRole('button', { name: '全店' }).click()
      await screenshot(page, 'journal-timeline')
    })

    await test.step("the day's CSV holds every event journaled, Chinese intact, with a byte-order mark", async () => {
      const download = page.waitForEvent('download')
      await page.getByRole('button', { name: '导出CSV' }).click()
      const file = await (await download).path()
      const bytes = readFileSync(file)
      expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf])
      const rows = bytes.subarray(3).toString('utf8').split('\r\n')
      expect(rows[0]).toBe('时间,房间,类型,事件,数据,结果,通关用时')
      expect(rows.at(-1)).toBe('')
      const body = rows.slice(1, -1)
      // One row per line of today's journal file (one console here: no echoes to drop).
      expect(body).toHaveLength(journalLines(home).length)
      for (const text of ['Room A,计时,计时开始(60分钟)', 'Room A,状态,Vault: Code found → Opened', 'Room A,指令,"指令 Lamp 1: 开,已确认"', 'Room A,指令,"指令 Lamp 2: 开,重发十次后失败"']) {
        expect(body.some((row) => row.includes(text)), text).toBe(true)
      }
    })

    await test.step('a restart of Korvane during the game keeps the clock', async () => {
      await stopKorvane(backend)
      backend = await startKorvane(korvane, home)
      await openRoomA(page, home)
      await expect(clockBar(page).getByRole('timer')).toHaveAttribute('aria-label', /进行中$/)
      const { left } = await shownClock(page)
      expect(Math.abs(left - expectedLeft(home))).toBeLessThanOrEqual(1_500)
    })

    await test.step('reset ends the session: it is listed with what happened in it', async () => {
      await clockBar(page).getByRole('button', { name: '重置' }).click()
      // The game is on: the reset asks first.
      await page.getByRole('alertdialog', { name: '游戏进行中,确定重置计时?' }).getByRole('button', { name: '确定' }).click()
      await expect(clockBar(page).getByRole('timer')).toHaveAttribute('aria-label', 'Room A 计时 60:00 未开始')
      await tab(page, '记录')
      const sessions = page.getByRole('region', { name: '场次' })
      // Reset before an end: no result, no escape time. Solved: Vault opened; hints: none sent,
      // none marked; failed: the command to Lamp 2.
      await expect(sessions.getByRole('row')).toHaveCount(2)
      const cells = await sessions.getByRole('row').nth(1).getByRole('cell').allTextContents()
      expect(cells.slice(2)).toEqual(['–', '–', '1', '0', '0', '1'])
      expect(cells[1]).toMatch(/^\d+:\d\d$/)
      await screenshot(page, 'journal-sessions')
    })
    expect(errors).toEqual([])
  } finally {
    tell('b1', 'ack 258 on')
    await stopKorvane(backend)
  }
})
