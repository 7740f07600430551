import { expect, test } from '@playwright/test'
import { openDemo, tour, type Lang } from '../e2e/screen-tour'
import { shot, shotDir, SIZES } from './shots'

// Every screen of the console at both window sizes and in both languages, with the demo shop
// and fixed board states: the backend and the boards are stood in by the page's WebSocket
// route, so the pictures are the same at every run.
for (const [width, height] of SIZES) {
  for (const lang of ['zh', 'en'] as Lang[]) {
    test(`${lang} ${width}x${height}`, async ({ page }) => {
      const dir = shotDir(width, height)
      const backend = await openDemo(page, lang, width, height)
      await tour(page, backend, lang, (screen) => shot(page, dir, `${lang}-${screen}`, screen === 'language-switch'))
    })
  }
}

// The whole shop: the overview and an offline board's alarm. Board 303 never answers, so once
// a discovery period has passed it is offline: named in the strip, counted in the menu and on
// its room's card.
test.describe('the whole shop', () => {
  for (const [width, height] of [
    [1280, 720],
    [1920, 1080],
  ]) {
    const dir = shotDir(width, height)
    for (const lang of ['zh', 'en'] as const) {
      test(`${lang} overview and offline alarm ${width}x${height}`, async ({ page }) => {
        await openDemo(page, lang, width, height)
        const strip = page.getByRole('alert').filter({ hasText: lang === 'zh' ? '主板离线' : 'Board offline' })
        await expect(strip).toBeVisible({ timeout: 15_000 })
        await shot(page, dir, `${lang}-overview-alarm`)
        await page.getByRole('region').getByRole('button', { name: /^Pharaoh's Tomb,/ }).click()
        await page.getByRole('tab', { name: lang === 'zh' ? '游戏' : 'Game' }).click()
        await shot(page, dir, `${lang}-offline-alarm`)
      })
    }
  }
})
