import { expect, test, type Page } from '@playwright/test'
import { mkdirSync, readFileSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { boardFrame, fakeBackend, storedShop, type FakeBackend } from '../e2e/fake-boards'

// The console with a demo shop and fixed board states: the backend and the boards are
// stood in by the page's WebSocket route, so the pictures are the same at every run.
const shop = JSON.parse(readFileSync(fileURLToPath(new URL('./demo-shop.json', import.meta.url)), 'utf8'))
const page_ = pathToFileURL(fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))).href
const out = fileURLToPath(new URL('../../docs/screenshots/', import.meta.url))

// Board 303 stays silent: its tiles and its cell show the offline look.
const BOARDS: [string, number, string][] = [
  ['10.77.0.21:8701', 301, '5101'],
  ['10.77.0.22:8701', 302, '5101'],
  ['10.77.0.24:8701', 304, '5102'],
  ['10.77.0.25:8701', 305, '5102'],
]
// entry, stage, index in BOARDS of its board
const STAGES: [number, number, number][] = [
  [10001, 100, 0],
  [10002, 2, 0],
  [10003, 1, 1],
  [10004, 90, 1],
  [10007, 2, 2],
  [10008, 1, 2],
  [10009, 100, 2],
  [10010, 1, 3],
  [10011, 1, 3],
  [401, 1, 3],
  [402, 1, 3],
  [403, 100, 3],
  [404, 1, 3],
]

async function open(page: Page, lang: 'zh' | 'en', width: number, height: number): Promise<FakeBackend> {
  await page.setViewportSize({ width, height })
  await page.addInitScript((l) => localStorage.setItem('language', l), lang)
  const backend = await fakeBackend(page, storedShop(shop), Object.fromEntries(BOARDS.map(([address, , project]) => [address, project])))
  await page.goto(`${page_}?token=0123456789abcdef0123456789abcdef`)
  await page.getByRole('tab').first().waitFor()
  for (const [address, coreId, project] of BOARDS) backend.fromBoard(address, boardFrame.radioAnswer(coreId, project), project)
  for (const [entryId, stage, board] of STAGES) {
    const [address, , project] = BOARDS[board]!
    backend.fromBoard(address, boardFrame.dataAnswer(entryId, stage), project)
  }
  backend.fromBoard(BOARDS[0]![0], boardFrame.peripheral(1, [255, 0, 255, 0, 0, 255]), '5101')
  backend.fromBoard(BOARDS[1]![0], boardFrame.peripheral(2, [162, 1, 2]), '5101')
  // Heartbeats answered: the panel shows round trips.
  await page.waitForTimeout(1200)
  return backend
}

async function shot(page: Page, dir: string, name: string) {
  await page.waitForTimeout(450)
  await page.mouse.move(0, 0)
  await page.screenshot({ path: `${dir}/${name}.png` })
}

for (const [width, height] of [
  [1280, 720],
  [1920, 1080],
]) {
  const dir = `${out}/${width}x${height}`
  mkdirSync(dir, { recursive: true })

  test(`zh ${width}x${height}`, async ({ page }) => {
    await open(page, 'zh', width, height)
    const tabs = ['游戏', '开关', '音效', '组合', '系统']
    const names = ['games', 'relays', 'audio', 'combinations', 'system']
    for (const [i, tab] of tabs.entries()) {
      await page.getByRole('tab', { name: tab }).click()
      await shot(page, dir, `zh-${names[i]}`)
    }
    await page.getByRole('tab', { name: '游戏' }).click()
    await page.getByRole('button', { name: 'Oil lamps', exact: true }).click()
    await shot(page, dir, 'zh-run-state-dialog')
    await page.getByRole('dialog').getByRole('button', { name: '退出' }).click()

    await page.getByRole('tab', { name: '系统' }).click()
    await page.getByRole('button', { name: '配置模式' }).click()
    await page.getByRole('tab', { name: '开关' }).click()
    await page.getByRole('button', { name: '点击隐藏 Fan' }).click()
    await shot(page, dir, 'zh-configuration-mode')
    await page.getByRole('button', { name: '修改名称 Fog machine' }).click()
    await shot(page, dir, 'zh-rename-dialog')
    await page.getByRole('dialog').getByRole('button', { name: '退出' }).click()
    await expect(page.getByRole('dialog')).toBeHidden()
    await page.getByRole('button', { name: '保存' }).click()
    await shot(page, dir, 'zh-confirmation-box')
    await page.getByRole('alertdialog').getByRole('button', { name: '取消' }).click()
    await page.getByRole('tab', { name: '系统' }).click()
    await shot(page, dir, 'zh-system-configuration-mode')
  })

  test(`en ${width}x${height}`, async ({ page }) => {
    await open(page, 'en', width, height)
    await shot(page, dir, 'en-games')
    await page.getByRole('button', { name: 'Oil lamps', exact: true }).click()
    await shot(page, dir, 'en-run-state-dialog')
    await page.getByRole('dialog').getByRole('button', { name: 'Quit' }).click()
    await page.getByRole('tab', { name: 'Setting' }).click()
    await shot(page, dir, 'en-system')
    await page.getByRole('button', { name: 'English' }).hover()
    await shot(page, dir, 'en-language-switch')
  })
}

// The whole shop: the overview and an offline board's alarm. Board 303 never answers, so once
// a discovery period has passed it is offline: named in the strip, counted in the menu and on
// its room's card.
test.describe('the whole shop', () => {
  for (const [width, height] of [
    [1280, 720],
    [1920, 1080],
  ]) {
    const dir = `${out}/${width}x${height}`
    for (const lang of ['zh', 'en'] as const) {
      test(`${lang} overview and offline alarm ${width}x${height}`, async ({ page }) => {
        await open(page, lang, width, height)
        const strip = page.getByRole('alert').filter({ hasText: lang === 'zh' ? '板卡离线' : 'Board offline' })
        await expect(strip).toBeVisible({ timeout: 15_000 })
        await shot(page, dir, `${lang}-overview`)
        await page.getByRole('region').getByRole('button', { name: /^Pharaoh's Tomb,/ }).click()
        await page.getByRole('tab', { name: lang === 'zh' ? '游戏' : 'Game' }).click()
        await shot(page, dir, `${lang}-offline-alarm`)
      })
    }
  }
})
