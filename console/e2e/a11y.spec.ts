import { expect, test } from '@playwright/test'
import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { axeFindings } from './axe'
import { openDemo, tour, type Lang } from './screen-tour'

// Every screen of the screenshot tour through axe-core: no finding of any impact under WCAG 2.1
// A and AA and axe's best practices (a main landmark, a level-one heading, nothing outside the
// landmarks), text contrast included, in both languages. A control's accessible name must also
// hold its visible label, which axe checks only when asked.
test.beforeAll(() => {
  const index = fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))
  if (!existsSync(index)) throw new Error(`${index} is missing: run npm run build:offline first`)
})

for (const lang of ['zh', 'en'] as Lang[]) {
  test(`every screen passes axe-core (${lang})`, async ({ page }) => {
    test.setTimeout(600_000)
    const backend = await openDemo(page, lang, 1280, 720)
    const found: string[] = []
    await tour(page, backend, lang, async (screen) => {
      for (const finding of await axeFindings(page)) found.push(`${screen}: ${finding}`)
    })
    expect(found).toEqual([])
  })
}
