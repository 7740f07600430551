import { expect, test, type Page } from '@playwright/test'
import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { axeFindings } from './axe'
import { announce, appended, cardOrder, LAB_BOARD, openShop, SHOP_BOARDS, tonesStarted } from './calls-page'
import { boardFrame } from './fake-boards'
import { BOARDS, TEXTS, tile } from './screen-tour'

// Calls as the operator meets them: the offline edition's build, the demo shop, boards and a
// backend (journal included) stood in by the page's WebSocket route.
test.beforeAll(() => {
  const index = fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))
  if (!existsSync(index)) throw new Error(`${index} is missing: run npm run build:offline first`)
})

// Each runs in well under 20 s; a machine busy with other builds may take twice that.
test.describe.configure({ timeout: 60_000 })

const [FAN_BOARD] = BOARDS[0]!
const x = TEXTS.en
const TOMB = "Pharaoh's Tomb"
const TRAIN = 'Night Train'
const LAB = 'Lost Laboratory'
const MINUTE = 60_000
/** a board's heartbeat period, and discovery's: a board silent for one is offline */
const HEARTBEAT = 4_000
const DISCOVERY = 10_000

/** Starts the tomb's game from its clock bar, and goes back to the overview. */
async function startTomb(page: Page) {
  await page.getByRole('button', { name: new RegExp(`^${TOMB},`) }).click()
  await page.getByRole('region', { name: x.journal.clock }).getByRole('button', { name: x.journal.start }).click()
  await page.getByRole('button', { name: x.shopView.overview }).click()
  // The pointer off the cards, which keep their places under it.
  await page.mouse.move(0, 0)
}

test('a command never acknowledged: its tile, then the strip with Retry and Acknowledge; Retry asks the same again', async ({ page }) => {
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  const backend = await openShop(page)
  backend.fromBoard(FAN_BOARD, boardFrame.radioAnswer(301, '5101'), '5101')
  await page.getByRole('tab', { name: 'Relay' }).click()
  const fan = tile(page, 'Fan')
  backend.fromBoard(FAN_BOARD, boardFrame.peripheral(1, [255, 0, 255, 0, 0, 255]), '5101')
  await expect(fan).toHaveAccessibleName('Fan, On')

  backend.mute(FAN_BOARD, true)
  await fan.click()
  const strip = page.getByRole('region', { name: 'Calls' })
  const what = "Command failed: Fan (Pharaoh's Tomb)"
  const call = strip.getByText(what)
  await expect(call).toBeVisible({ timeout: 15_000 })
  const [failed] = appended(backend, 'command')
  expect(failed?.data).toMatchObject({ outcome: 'failed', name: 'Fan', list: 'relayList' })

  // The give-up reset the room: no retry until the board is back.
  const retry = strip.getByRole('button', { name: `Retry: ${what}` })
  await expect(retry).toBeDisabled()
  const acknowledge = strip.getByRole('button', { name: `Acknowledge: ${what}` })
  await acknowledge.click()
  await expect(acknowledge).toHaveCount(0)
  await expect(call.locator('..')).toContainText('acknowledged')
  const fanAlarms = () => appended(backend, 'alarm').filter((e) => e.data?.id === 'command:71:relayList/' + String(failed!.data!.id))
  expect(fanAlarms().map((e) => e.data?.op)).toEqual(['raise', 'acknowledge'])

  backend.mute(FAN_BOARD, false)
  backend.fromBoard(FAN_BOARD, boardFrame.radioAnswer(301, '5101'), '5101')
  await expect(retry).toBeEnabled({ timeout: 10_000 })
  await retry.click()
  await expect.poll(() => appended(backend, 'command').length, { timeout: 10_000 }).toBe(2)
  const again = appended(backend, 'command')[1]!.data!
  expect(again).toMatchObject({ outcome: 'acknowledged', retryOf: failed!.data!.messageId, value: failed!.data!.value, list: 'relayList', id: failed!.data!.id })
  // Its next acknowledged command ends the call.
  await expect(call).toHaveCount(0)
  expect(errors).toEqual([])
})

test('the channel dropped and restored: the whole screen says so at once, and the page reconnects by itself', async ({ page }) => {
  const backend = await openShop(page)
  await expect(page.getByRole('region', { name: 'Shop overview' })).toBeVisible()
  const lost = page.getByRole('alert').filter({ hasText: 'Connection to Korvane lost' })
  await backend.route().close()
  await expect(lost).toBeVisible({ timeout: 2_000 })
  await expect(page.locator('.main-screen')).toHaveClass(/not-live/)
  // The first try again comes a second later; the backend takes it.
  await expect(lost).toHaveCount(0, { timeout: 5_000 })
  await expect(page.locator('.main-screen')).not.toHaveClass(/not-live/)
  await expect.poll(() => appended(backend, 'alarm').map((e) => e.data?.op)).toContain('lost')
  const loss = appended(backend, 'alarm').find((e) => e.data?.op === 'lost')!.data!
  expect(Number(loss.until) - Number(loss.since)).toBeGreaterThanOrEqual(900)
})

test('a board stops answering: its call, its card first, its tone when raised and a minute on; back online it ends', async ({ page }) => {
  await page.clock.install()
  const backend = await openShop(page, { silent: [] })
  const strip = page.getByRole('region', { name: x.calls.strip })
  await expect.poll(() => cardOrder(page)).toEqual([TOMB, TRAIN, LAB])

  backend.mute(LAB_BOARD, true)
  // Its next heartbeat now; the resends that go unanswered take their own time.
  await page.clock.fastForward(HEARTBEAT)
  const offline = `Board offline: KV-0501 (${LAB})`
  await expect(strip.getByText(offline)).toBeVisible({ timeout: 15_000 })
  await expect(page.getByRole('button', { name: new RegExp(`^${LAB},.*Board offline`) })).toBeVisible()
  await expect.poll(() => cardOrder(page)).toEqual([LAB, TOMB, TRAIN])
  expect(await tonesStarted(page)).toEqual(['square'])
  await page.clock.fastForward(MINUTE)
  await expect.poll(() => tonesStarted(page)).toEqual(['square', 'square'])

  backend.mute(LAB_BOARD, false)
  announce(backend, SHOP_BOARDS.filter(([address]) => address === LAB_BOARD))
  await expect(strip).toHaveCount(0)
  await expect.poll(() => cardOrder(page)).toEqual([TOMB, TRAIN, LAB])
})

test('two calling rooms: the call not acknowledged first, then the acknowledged fault; an acknowledged call never sounds again', async ({ page }) => {
  await page.clock.install()
  await openShop(page, { silent: [LAB_BOARD] })
  const strip = page.getByRole('region', { name: x.calls.strip })
  await page.clock.fastForward(DISCOVERY)
  const offline = `Board offline: KV-0501 (${LAB})`
  await expect(strip.getByText(offline)).toBeVisible()
  expect(await tonesStarted(page)).toEqual(['square'])
  await strip.getByRole('button', { name: `Acknowledge: ${offline}` }).click()
  await expect(strip.getByText(offline).locator('..')).toContainText('acknowledged')
  await expect.poll(() => cardOrder(page)).toEqual([LAB, TOMB, TRAIN])

  // The idle call's tone is a time call's alone: the acknowledged fault, due again by then,
  // does not sound with it, nor a minute on.
  await startTomb(page)
  await page.clock.fastForward(10 * MINUTE)
  const idle = `No progress (${TOMB})`
  await expect(strip.getByText(idle)).toBeVisible()
  await expect.poll(() => cardOrder(page)).toEqual([TOMB, LAB, TRAIN])
  expect(await tonesStarted(page)).toEqual(['square', 'sine'])
  await page.clock.fastForward(MINUTE)
  await expect.poll(() => tonesStarted(page)).toEqual(['square', 'sine', 'sine'])

  // An acknowledged time call keeps no place: the menu's order, after the fault.
  await strip.getByRole('button', { name: `Acknowledge: ${idle}` }).click()
  await expect(strip.getByText(idle).locator('..')).toContainText('acknowledged')
  await expect.poll(() => cardOrder(page)).toEqual([LAB, TOMB, TRAIN])
})

test('a room passes its warning time and its end; Escaped ends its calls', async ({ page }) => {
  await page.clock.install()
  await openShop(page, { silent: [] })
  const strip = page.getByRole('region', { name: x.calls.strip })
  await startTomb(page)
  await page.clock.fastForward(55 * MINUTE)
  await expect(strip.getByText(`Time nearly up (${TOMB})`)).toBeVisible()
  const card = page.getByRole('button', { name: new RegExp(`^${TOMB},`) })
  await expect(card).toHaveAccessibleName(/Time nearly up/)
  // The warning and the idle call came due together: one tone.
  expect(await tonesStarted(page)).toEqual(['sine'])

  await page.clock.fastForward(5 * MINUTE)
  await expect(strip.getByText(`Time is up (${TOMB})`)).toBeVisible()
  await expect(strip.getByText(`Time nearly up (${TOMB})`)).toHaveCount(0)
  await expect(card).toHaveAccessibleName(/Time is up/)
  expect(await tonesStarted(page)).toEqual(['sine', 'sine'])

  await card.click()
  await page.getByRole('region', { name: x.journal.clock }).getByRole('button', { name: x.journal.escape, exact: true }).click()
  await expect(strip).toHaveCount(0)
})

test('muted, a call does not sound; the mark says until when; unmuted, the calls due sound', async ({ page }) => {
  // Noon: the mute holds through the test whenever it runs.
  const noon = new Date()
  noon.setHours(12, 0, 0, 0)
  const backend = await openShop(page, { silent: [], clockAt: noon.getTime() })
  const strip = page.getByRole('region', { name: x.calls.strip })
  await startTomb(page)
  await page.clock.fastForward(10 * MINUTE)
  await expect(strip.getByText(`No progress (${TOMB})`)).toBeVisible()
  expect(await tonesStarted(page)).toEqual(['sine'])

  const mute = strip.getByRole('button', { name: x.sound.mute })
  await mute.click()
  await expect(mute).toHaveAttribute('aria-pressed', 'true')
  await expect(strip.getByText('Muted until 06:00')).toBeVisible()
  const [hour, minute, ahead] = await page.evaluate(() => {
    const until = new Date(Number(localStorage.getItem('callMutedUntil')))
    return [until.getHours(), until.getMinutes(), until.getTime() - Date.now()]
  })
  expect([hour, minute]).toEqual([6, 0])
  // Muted at ten past noon: until tomorrow's six.
  expect(ahead).toBeGreaterThan(17 * 60 * MINUTE)
  expect(ahead).toBeLessThanOrEqual(18 * 60 * MINUTE)
  expect(await axeFindings(page)).toEqual([])

  // A board stops answering: its call shows, silent.
  backend.mute(LAB_BOARD, true)
  await page.clock.fastForward(HEARTBEAT)
  await expect(strip.getByText(`Board offline: KV-0501 (${LAB})`)).toBeVisible({ timeout: 15_000 })
  expect(await tonesStarted(page)).toEqual(['sine'])

  await mute.click()
  await expect(mute).toHaveAttribute('aria-pressed', 'false')
  await expect(strip.getByText('Muted until 06:00')).toHaveCount(0)
  await expect.poll(() => tonesStarted(page)).toEqual(['sine', 'square'])

  // The volume, in the system panel: kept beside the language, and played once as set.
  await page.getByRole('tab', { name: x.tabList.setting, exact: true }).click()
  await page.getByRole('slider', { name: x.sound.volume }).fill('40')
  await expect.poll(() => page.evaluate(() => localStorage.getItem('callVolume'))).toBe('0.4')
  await expect.poll(() => tonesStarted(page)).toEqual(['sine', 'square', 'square'])
})

test.describe('a browser that holds sound back until a click', () => {
  test.beforeEach(async ({ page }) => {
    // Chromium's rule for a page the operator has not clicked yet (headless Chromium lets
    // every page play, and counts the test's page as clicked).
    await page.addInitScript(() => {
      let clicked = false
      addEventListener('click', (event) => (clicked ||= event.isTrusted), true)
      const Real = AudioContext
      window.AudioContext = class extends Real {
        override get state(): AudioContextState {
          return clicked ? super.state : 'suspended'
        }
      }
    })
  })

  test('says so once, with a click to enable; the call sounds then', async ({ page }) => {
    await page.clock.install()
    await openShop(page, { silent: [LAB_BOARD] })
    const strip = page.getByRole('region', { name: x.calls.strip })
    await page.clock.fastForward(DISCOVERY)
    await expect(strip.getByText(`Board offline: KV-0501 (${LAB})`)).toBeVisible()
    const enable = strip.getByRole('button', { name: x.sound.blocked })
    await expect(enable).toBeVisible()
    expect(await tonesStarted(page)).toEqual([])
    expect(await axeFindings(page)).toEqual([])
    await enable.click()
    await expect(enable).toHaveCount(0)
    await expect.poll(() => tonesStarted(page)).toEqual(['square'])
  })
})
