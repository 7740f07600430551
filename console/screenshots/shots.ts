import type { Page } from '@playwright/test'
import { transitionsEnded } from '../e2e/axe'
import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

// Where and how the screenshots are taken. KORVANE_SHOTS_DIR writes them elsewhere than
// docs/screenshots.
const out = process.env.KORVANE_SHOTS_DIR ?? fileURLToPath(new URL('../../docs/screenshots/', import.meta.url))

export const SIZES = [
  [1280, 720],
  [1920, 1080],
] as const

export function shotDir(width: number, height: number): string {
  const dir = `${out}/${width}x${height}`
  mkdirSync(dir, { recursive: true })
  return dir
}

/** One picture, once transitions have ended; the pointer parks in a corner unless it must stay. */
export async function shot(page: Page, dir: string, name: string, keepPointer = false) {
  await transitionsEnded(page)
  if (!keepPointer) await page.mouse.move(0, 0)
  await page.screenshot({ path: `${dir}/${name}.png` })
}

