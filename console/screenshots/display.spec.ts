import { expect, test } from '@playwright/test'
import { chromiumLaunchOptions } from '../e2e/chromium'
import { displayState, startDisplayServer, type DisplayServer, type GameFixture } from '../e2e/display-server'
import { shot, shotDir, SIZES } from './shots'

// The room display at both screen sizes and in both languages: the countdown, a hint, time up
// and an escape, on a fixed clock so that the pictures are the same at every run. Sound is
// allowed, as on a display set up for it (no notice on the pictures).
test.use({ launchOptions: { ...chromiumLaunchOptions, args: [...chromiumLaunchOptions.args, '--autoplay-policy=no-user-gesture-required'] } })

const NOW = Date.UTC(2026, 11, 12, 19, 30)
const HINT = {
  zh: '把三把钥匙按照壁画中的颜色顺序，插入书架下方的锁孔',
  en: "Put the three keys into the locks under the bookshelf in the order of the mural's colours",
}
const SCENES: readonly { name: string; fixture: (lang: 'zh' | 'en') => GameFixture; text: (lang: 'zh' | 'en') => string | RegExp }[] = [
  { name: 'countdown', fixture: () => ({ playedMs: 754_000 }), text: () => '47:26' },
  { name: 'hint', fixture: (lang) => ({ playedMs: 1_834_000, hint: HINT[lang], hintCount: 2 }), text: (lang) => HINT[lang] },
  { name: 'time-up', fixture: (lang) => ({ playedMs: 3_640_000, hint: HINT[lang], hintCount: 3 }), text: (lang) => (lang === 'zh' ? '时间到' : "Time's up") },
  { name: 'escaped', fixture: () => ({ playedMs: 2_900_000, end: 'escape', endMs: 2_833_000 }), text: (lang) => (lang === 'zh' ? '通关 47:13' : 'Escaped 47:13') },
]

let server: DisplayServer
test.beforeAll(async () => {
  server = await startDisplayServer()
})
test.afterAll(async () => {
  await server.close()
})

for (const [width, height] of SIZES) {
  for (const lang of ['zh', 'en'] as const) {
    test(`display ${lang} ${width}x${height}`, async ({ page }) => {
      const dir = shotDir(width, height)
      await page.setViewportSize({ width, height })
      await page.clock.setFixedTime(NOW)
      for (const scene of SCENES) {
        server.send(displayState({ now: NOW, language: lang, shopName: 'Tervolt', hintTs: NOW - 1000, ...scene.fixture(lang) }))
        await page.goto(server.url())
        await expect(page.getByText(scene.text(lang), { exact: true })).toBeVisible()
        await shot(page, dir, `${lang}-display-${scene.name}`)
      }
    })
  }
}
