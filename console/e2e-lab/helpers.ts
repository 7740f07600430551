import type { Page } from '@playwright/test'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { shopDocument } from '../../tools/cloudsim/shop.mjs'

// What several lab flows share: the lab shop's stored document and the screenshots they take.

/** The lab shop (./shop.json) as the backend stores it: each theme its group's default. */
export const storedLabShop = () => shopDocument(JSON.parse(readFileSync(fileURLToPath(new URL('./shop.json', import.meta.url)), 'utf8')))

const SHOTS = process.env.KORVANE_SCREENSHOTS ?? ''

/** With KORVANE_SCREENSHOTS=docs/screenshots: the screen at both sizes, beside the others. */
export async function screenshot(page: Page, name: string) {
  if (!SHOTS) return
  for (const [width, height] of [
    [1280, 720],
    [1920, 1080],
  ] as const) {
    await page.setViewportSize({ width, height })
    mkdirSync(join(SHOTS, `${width}x${height}`), { recursive: true })
    await page.screenshot({ path: join(SHOTS, `${width}x${height}`, `zh-${name}.png`), animations: 'disabled' })
  }
  await page.setViewportSize({ width: 1280, height: 720 })
}
