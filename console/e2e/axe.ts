// axe-core as every browser test runs it: WCAG 2.1 A and AA and axe's best practices, and a
// control's accessible name holding its visible label (which axe checks only when asked).
import AxeBuilder from '@axe-core/playwright'
import type { Page } from '@playwright/test'

/** Each finding on the page as it stands: rule, impact, the nodes and the first failure. */
export async function axeFindings(page: Page): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page })
    .withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'])
    .options({ rules: { 'label-content-name-mismatch': { enabled: true } } })
    .analyze()
  return violations.map((v) => `${v.id} (${v.impact}) ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}: ${v.nodes[0]?.failureSummary ?? ''}`)
}
