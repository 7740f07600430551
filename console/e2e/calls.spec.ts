import { expect, test, type Page } from '@playwright/test'
import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { boardFrame, fakeBackend, storedShop, type FakeBackend } from './fake-boards'
import { BOARDS, demoShop, offlinePage, tile } from './screen-tour'

// Calls as the operator meets them: the offline edition's build, the demo shop, boards and a
// backend (journal included) stood in by the page's WebSocket route.
test.beforeAll(() => {
  const index = fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))
  if (!existsSync(index)) throw new Error(`${index} is missing: run npm run build:offline first`)
})

const [FAN_BOARD] = BOARDS[0]!

async function open(page: Page): Promise<FakeBackend> {
  await page.addInitScript(() => localStorage.setItem('language', 'en'))
  await page.setViewportSize({ width: 1280, height: 720 })
  const backend = await fakeBackend(page, storedShop(demoShop), Object.fromEntries(BOARDS.map(([address, , project]) => [address, project])))
  await page.goto(`${offlinePage}?token=0123456789abcdef0123456789abcdef`)
  await page.getByRole('tab').first().waitFor()
  return backend
}

const appended = (backend: FakeBackend, kind: string) =>
  backend.received.filter((e) => e.invokeMethod === 'appendJournal' && (e.value as { kind?: string }).kind === kind).map((e) => e.value as { data?: Record<string, unknown> })

test('a command never acknowledged: its tile, then the strip with Retry and Acknowledge; Retry asks the same again', async ({ page }) => {
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  const backend = await open(page)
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
  const backend = await open(page)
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
