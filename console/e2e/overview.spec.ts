import { expect, test } from '@playwright/test'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { fakeBackend, storedShop } from './fake-boards'

// The shop overview of a twelve-room shop at the smallest window the console is made for,
// with the alarm strip shown: every card whole on screen, names and counts readable from
// across the room.
const pageUrl = `${pathToFileURL(fileURLToPath(new URL('../dist/index.html', import.meta.url))).href}?token=0123456789abcdef0123456789abcdef`

function room(n: number) {
  const projectId = String(7100 + n)
  return {
    id: 100 + n,
    theme: {
      themeName: `Room number ${n}`,
      projectInfoArr: [{ projectId, coreIdArr: [0, 1, 2, 3, 4].map((b) => ({ coreId: 700 + 10 * n + b, serialNumber: `KV-${n}-${b}` })) }],
      gameList: [0, 1, 2].map((g) => ({ id: 9000 + 10 * n + g, systemId: g, name: `Game ${g}`, projectId, coreId: 700 + 10 * n, visible: true })),
      relayList: [],
      musicList: [],
      combList: [],
    },
  }
}

test('twelve rooms fit at 1280 x 720 without scrolling, also under the alarm strip', async ({ page }) => {
  test.setTimeout(90_000)
  // The online edition asks the cloud first: not from a test.
  await page.route(/^https?:/, (route) => route.abort())
  await page.setViewportSize({ width: 1280, height: 720 })
  await fakeBackend(page, storedShop({ shopInfo: { id: 1, shopName: 'Twelve rooms' }, themes: Array.from({ length: 12 }, (_, n) => room(n + 1)) }))
  await page.goto(pageUrl)
  const overview = page.getByRole('region', { name: '店铺总览' })
  const cards = overview.getByRole('button')
  await expect(cards).toHaveCount(12)

  const check = async () => {
    for (const card of await cards.all()) {
      const box = (await card.boundingBox())!
      expect(box.y + box.height).toBeLessThanOrEqual(720)
      expect(box.x + box.width).toBeLessThanOrEqual(1280)
      // Nothing inside the card cut off either.
      expect(await card.evaluate((element) => element.scrollHeight <= element.clientHeight)).toBe(true)
    }
    const sizes = await overview.evaluate((element) => [...element.querySelectorAll('.name, .count')].map((e) => parseFloat(getComputedStyle(e).fontSize)))
    expect(sizes).toHaveLength(12 * 5)
    expect(Math.min(...sizes)).toBeGreaterThanOrEqual(24)
  }
  await check()
  // No board answers: after a discovery period all sixty are offline, and the strip says so (the
  // period is the page's timers: slow on a busy machine).
  await expect(page.getByRole('region', { name: '呼叫' }).filter({ hasText: '主板离线' })).toBeVisible({ timeout: 40_000 })
  await expect(cards.first()).toHaveAttribute('data-alarm', 'true')
  await check()
})

test('while the overview shows no tab is chosen, in look or in name; a card opens its room on the game tab', async ({ page }) => {
  await page.route(/^https?:/, (route) => route.abort())
  await fakeBackend(page, storedShop({ shopInfo: { id: 1, shopName: 'Two rooms' }, themes: [room(1), room(2)] }))
  await page.goto(pageUrl)
  const tabs = page.getByRole('tab')
  const highlight = page.getByRole('tablist').locator('.highlight')
  await expect(page.getByRole('region', { name: '店铺总览' })).toBeVisible()
  await expect(tabs).toHaveCount(6)
  for (const tab of await tabs.all()) await expect(tab).toHaveAttribute('aria-selected', 'false')
  await expect(highlight).toBeHidden()

  await page.getByRole('button', { name: /^Room number 2,/ }).click()
  await expect(page.getByRole('tab', { name: '游戏', selected: true })).toBeVisible()
  await expect(highlight).toBeVisible()
})
