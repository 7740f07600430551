import { expect, test, type Page } from '@playwright/test'
import { announceBoards, BOARDS, openDemo, TEXTS, tile, tour, type Lang } from '../e2e/screen-tour'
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
        const strip = page.getByRole('region', { name: TEXTS[lang].calls.strip }).filter({ hasText: TEXTS[lang].calls.board })
        await expect(strip).toBeVisible({ timeout: 15_000 })
        await shot(page, dir, `${lang}-overview-alarm`)
        await page.getByRole('region').getByRole('button', { name: /^Pharaoh's Tomb,/ }).click()
        await page.getByRole('tab', { name: lang === 'zh' ? '游戏' : 'Game' }).click()
        await shot(page, dir, `${lang}-offline-alarm`)
      })
    }
  }
})

// Each call as the operator meets it, on the overview (the strip and the room's card): a board
// offline (the silent boards, once discovery has had its period), a room idle, at its warning
// time, at its end, a command given up (and the strip muted), the channel lost. The calls
// shown before are acknowledged first, so that the newest stands first in the strip.
test.describe('the calls', () => {
  for (const [width, height] of SIZES) {
    for (const lang of ['zh', 'en'] as const) {
      test(`${lang} each call ${width}x${height}`, async ({ page }) => {
        const x = TEXTS[lang]
        const dir = shotDir(width, height)
        await page.clock.install()
        const backend = await openDemo(page, lang, width, height)
        const strip = page.getByRole('region', { name: x.calls.strip })
        const tomb = page.getByRole('button', { name: /^Pharaoh's Tomb,/ })
        const acknowledgeAll = async () => {
          const buttons = strip.getByRole('button', { name: new RegExp(`^${x.calls.acknowledge}:`) })
          for (let left = await buttons.count(); left > 0; left--) {
            await buttons.first().click()
            await expect(buttons).toHaveCount(left - 1)
          }
        }
        const overview = async () => {
          await page.getByRole('button', { name: x.shopView.overview }).click()
          await page.mouse.move(0, 0)
        }

        await page.clock.fastForward(10_000)
        await expect(strip.getByText(`${x.calls.board}: KV-0303`, { exact: false })).toBeVisible()
        await shot(page, dir, `${lang}-call-board`)
        await acknowledgeAll()

        await tomb.click()
        const bar = page.getByRole('region', { name: x.journal.clock })
        await bar.getByRole('button', { name: x.journal.start }).click()
        await overview()
        for (const [minutes, kind] of [
          [10, 'idle'],
          [45, 'warning'],
          [5, 'end'],
        ] as const) {
          await page.clock.fastForward(minutes * 60_000)
          // Heard again after the jump, as boards are every few seconds.
          announceBoards(backend)
          await expect(strip.getByText(`${x.calls[kind]} (Pharaoh's Tomb)`)).toBeVisible()
          await shot(page, dir, `${lang}-call-${kind}`)
          await acknowledgeAll()
        }
        await tomb.click()
        await bar.getByRole('button', { name: x.journal.escape, exact: true }).click()
        await bar.getByRole('button', { name: x.journal.reset }).click()

        // A command its board never acknowledges.
        const [fanBoard] = BOARDS[0]!
        backend.mute(fanBoard, true)
        await page.getByRole('tab', { name: x.tabList.relay, exact: true }).click()
        await tile(page, 'Fan').click()
        await overview()
        await expect(strip.getByText(`${x.calls.command}: Fan (Pharaoh's Tomb)`)).toBeVisible({ timeout: 15_000 })
        // The give-up lost the room's boards; they answer again, the command's call stays.
        backend.mute(fanBoard, false)
        announceBoards(backend)
        await expect(strip.getByText(`${x.calls.board}: KV-0301`, { exact: false })).toHaveCount(0)
        await shot(page, dir, `${lang}-call-command`)
        const mute = strip.getByRole('button', { name: x.sound.mute })
        await mute.click()
        await expect(mute).toHaveAttribute('aria-pressed', 'true')
        await shot(page, dir, `${lang}-call-muted`)
        await mute.click()
        await acknowledgeAll()

        // The channel lost: the time stands still, so that the page does not connect again
        // before the picture.
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000)
        await backend.route().close()
        await expect(strip.getByText(x.calls.channel, { exact: true })).toBeVisible()
        await shot(page, dir, `${lang}-call-channel`)
        await page.clock.resume()
      })
    }
  }
})
