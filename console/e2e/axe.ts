// axe-core as every browser test runs it: WCAG 2.1 A and AA and axe's best practices, and a
// control's accessible name holding its visible label (which axe checks only when asked).
import axe from 'axe-core'
import type { Page } from '@playwright/test'

const options: axe.RunOptions = {
  runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
  rules: { 'label-content-name-mismatch': { enabled: true } },
}

/** Waits for the page's transitions to end; a pulse that repeats for ever is not waited for. */
export async function transitionsEnded(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
  )
}

/** Each finding on the page as it stands: rule, impact, the nodes and the first failure. */
export async function axeFindings(page: Page): Promise<string[]> {
  // Colours as they stay.
  await transitionsEnded(page)
  // Loaded once per document: the page has no frames, and evaluating axe's 600 kB source
  // for each look cost more than the look itself.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axe.source)
  const violations = await page.evaluate((o) => (window as unknown as { axe: typeof axe }).axe.run(document, o).then((r) => r.violations), options)
  return violations.map((v) => `${v.id} (${v.impact}) ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}: ${v.nodes[0]?.failureSummary ?? ''}`)
}
