import { expect, test, type Page } from '@playwright/test'
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { storedLabShop } from './helpers'

// The whole shop on the offline edition's product build, in the network lab: three rooms on
// simulated boards (see ./run), every room supervised at once. Done by role and visible name,
// as an operator would; what the boards received is read from their simulators' logs.
const lab = process.env.KORVANE_LAB_DIR ?? ''
const PC = '10.77.0.1:8701'
const home = `${lab}/home/korvane-home`
const configFile = `${home}/conf/config.json`
const BOARDS = ['b1', 'b2', 'b3', 'b4', 'b5']

test.skip(!lab, 'runs in the network lab only: console/e2e-lab/run')

function pageUrl(): string {
  const token = readFileSync(`${home}/channel.token`, 'utf8').trim()
  return `${pathToFileURL(fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))).href}?token=${token}`
}

const boardLog = (board: string) => readFileSync(`${lab}/${board}.log`, 'utf8').split('\n')
const received = (board: string, kind: string) => boardLog(board).filter((line) => line.includes(`<- ${PC} ${kind} #`)).length
const receivedByAll = (kind: string) => BOARDS.map((board) => received(board, kind))
const tell = (board: string, command: string) => appendFileSync(`${lab}/${board}.in`, `${command}\n`)


const menu = (page: Page) => page.getByRole('navigation')
const room = (page: Page, name: string) => menu(page).getByRole('button', { name, exact: true })
const overviewCard = (page: Page, name: string) => page.getByRole('region', { name: '店铺总览' }).getByRole('button', { name: new RegExp(`^${name},`) })
const alarmStrip = (page: Page) => page.getByRole('region', { name: '呼叫' }).filter({ hasText: '主板离线' })
const tab = (page: Page, name: string) => page.getByRole('tab', { name }).click()
const games = (page: Page) => page.getByRole('tabpanel', { name: '游戏' }).getByRole('button')
/** Every game tile's look in the room shown. */
const looks = async (page: Page) => games(page).evaluateAll((tiles) => tiles.map((tile) => tile.getAttribute('data-look')))

/** Every room's games, by room, as the tiles show them. */
async function everyRoom(page: Page): Promise<Record<string, (string | null)[]>> {
  const shown: Record<string, (string | null)[]> = {}
  for (const name of ['Room A', 'Room B', 'Room C']) {
    await room(page, name).click()
    await expect(games(page).first()).toBeVisible()
    shown[name] = await looks(page)
  }
  return shown
}

test('the whole shop: every room supervised, faults on every screen, rooms shown without reset', async ({ page }) => {
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  await page.setViewportSize({ width: 1280, height: 720 })
  writeFileSync(configFile, JSON.stringify(storedLabShop()))
  await page.goto(pageUrl())

  await test.step('the overview comes first: one card per room, every board online', async () => {
    for (const [name, boards] of [
      ['Room A', '3/3'],
      ['Room B', '1/1'],
      ['Room C', '1/1'],
    ]) {
      await expect(overviewCard(page, name!)).toContainText(boards!, { timeout: 15_000 })
      await expect(overviewCard(page, name!)).toHaveAttribute('data-alarm', 'false')
    }
    // Readable from across the room: names and counts at least 24 px.
    const sizes = await overviewCard(page, 'Room A').evaluate((card) =>
      [...card.querySelectorAll('.name, .count')].map((element) => parseFloat(getComputedStyle(element).fontSize)),
    )
    expect(Math.min(...sizes)).toBeGreaterThanOrEqual(24)
    await expect(alarmStrip(page)).toHaveCount(0)
    // A card opens its room.
    await overviewCard(page, 'Room C').click()
    await expect(room(page, 'Room C')).toHaveAttribute('aria-current', 'true')
    await expect(games(page)).toHaveCount(1)
  })

  await test.step('switching rooms keeps every tile as it was: nothing grey, nothing rediscovered', async () => {
    // Whatever stages earlier tests left on the boards: every tile has a state.
    await expect.poll(async () => Object.values(await everyRoom(page)).flat().includes('drop')).toBe(false)
    const before = await everyRoom(page)
    const discoveries = receivedByAll('discovery')
    const requests = receivedByAll('data-request')
    for (let round = 0; round < 2; round++) {
      for (const name of ['Room B', 'Room A', 'Room C']) {
        await room(page, name).click()
        await expect(games(page).first()).toBeVisible()
        expect(await looks(page)).not.toContain('drop')
      }
    }
    expect(await everyRoom(page)).toEqual(before)
    expect(Object.values(before).map((tiles) => tiles.length)).toEqual([3, 2, 1])
    expect([receivedByAll('discovery'), receivedByAll('data-request')]).toEqual([discoveries, requests])
  })

  await test.step("while room A is shown, room C's board stops: the strip names it, the menu counts it, the overview marks room C", async () => {
    await room(page, 'Room A').click()
    tell('b5', 'silent 262 on')
    const strip = alarmStrip(page)
    await expect(strip).toContainText('B5 (Room C)', { timeout: 15_000 })
    await expect(menu(page).getByRole('img', { name: 'Room C: 1 离线' })).toBeVisible()
    await expect(menu(page).getByRole('img', { name: /^Room [AB]:/ })).toHaveCount(0)
    await expect(room(page, 'Room A')).toHaveAttribute('aria-current', 'true')
    // On every tab.
    for (const name of ['开关', '系统']) {
      await tab(page, name)
      await expect(strip).toContainText('B5 (Room C)')
    }
    await menu(page).getByRole('button', { name: '店铺总览' }).click()
    await expect(overviewCard(page, 'Room C')).toHaveAttribute('data-alarm', 'true')
    await expect(overviewCard(page, 'Room C')).toContainText('0/1')
    await expect(overviewCard(page, 'Room A')).toHaveAttribute('data-alarm', 'false')
    await expect(overviewCard(page, 'Room A')).toContainText('3/3')
  })

  await test.step('the board comes back and the alarm clears', async () => {
    tell('b5', 'silent 262 off')
    await expect(alarmStrip(page)).toHaveCount(0, { timeout: 25_000 })
    await expect(overviewCard(page, 'Room C')).toHaveAttribute('data-alarm', 'false')
    await expect(menu(page).getByRole('img')).toHaveCount(0)
  })

  await test.step("the system panel's button rediscovers the shown room only", async () => {
    await room(page, 'Room B').click()
    await tab(page, '系统')
    const discoveries = receivedByAll('discovery')
    const requests = receivedByAll('data-request')
    await page.getByRole('button', { name: '重新发现主板' }).click()
    // Room B's board answers its discovery and gets a new data request; the others hear nothing new.
    await expect.poll(() => received('b4', 'data-request')).toBeGreaterThan(requests[3]!)
    await expect(page.getByRole('status', { name: 'B4' })).toHaveAttribute('data-online', 'true')
    expect(received('b4', 'discovery')).toBeGreaterThan(discoveries[3]!)
    const others = [0, 1, 2, 4]
    expect(others.map((i) => receivedByAll('data-request')[i])).toEqual(others.map((i) => requests[i]))
    await tab(page, '游戏')
    await room(page, 'Room A').click()
    expect(await looks(page)).not.toContain('drop')
  })

  expect(errors).toEqual([])
})
