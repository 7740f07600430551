import { expect, test, type Locator, type Page } from '@playwright/test'
import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { fakeBackend, storedShop } from './fake-boards'
import { announceBoards, BOARDS, demoShop, offlinePage, openDemo, TEXTS, tile } from './screen-tour'

// Read from across the control room: the rendered type at both window sizes, whole room names,
// and the run-state dialog. The offline edition's build with the demo shop.
test.beforeAll(() => {
  const index = fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))
  if (!existsSync(index)) throw new Error(`${index} is missing: run npm run build:offline first`)
})

/** The rendered font sizes, in px, of every element under `root` that matches `selector`. */
const sizes = (root: Locator, selector: string) =>
  root.evaluate((element, s) => [...element.querySelectorAll(s)].map((e) => parseFloat(getComputedStyle(e).fontSize)), selector)

async function expectSizes(root: Locator, selector: string, check: (size: number) => boolean, what: string) {
  const found = await sizes(root, selector)
  expect(found.length, `${what}: none found`).toBeGreaterThan(0)
  expect(found.filter((size) => !check(size)), what).toEqual([])
}

test.describe('type sizes', () => {
  // Up to 1400 px wide the described sizes; at 1920 x 1080 the words on the cards and the
  // strip at 24 px or more, tile names and state words at 20 px or more.
  const CASES: [number, number, [string, string, (size: number) => boolean][]][] = [
    [
      1280,
      720,
      [
        ['nav', '.title', (s) => s === 22],
        ['nav', '.theme', (s) => s === 18],
        ['main', '.module', (s) => s === 15],
      ],
    ],
    [
      1920,
      1080,
      [
        ['main', '.card .name', (s) => s >= 24],
        ['main', '.card .count', (s) => s >= 24],
        ['main', '.card .unit', (s) => s >= 24],
        ['main', '.status-strip .what', (s) => s >= 24],
        ['main', '.module .name', (s) => s >= 20],
        ['main', '.module .state', (s) => s >= 20],
      ],
    ],
  ]
  for (const [width, height, checks] of CASES) {
    test(`at ${width} x ${height}`, async ({ page }) => {
      test.setTimeout(90_000)
      await openDemo(page, 'zh', width, height)
      // Board 303 never answers: once a discovery period has passed the strip names it.
      await expect(page.getByRole('region', { name: TEXTS.zh.calls.strip }).filter({ hasText: TEXTS.zh.shopView.alarm })).toBeVisible({ timeout: 20_000 })
      for (const [landmark, selector, check] of checks.filter(([, s]) => !s.startsWith('.module'))) {
        await expectSizes(page.locator(landmark), selector, check, `${selector} at ${width}`)
      }
      await page.getByRole('tab', { name: TEXTS.zh.tabList.game, exact: true }).click()
      for (const [landmark, selector, check] of checks.filter(([, s]) => s.startsWith('.module'))) {
        await expectSizes(page.locator(landmark), selector, check, `${selector} at ${width}`)
      }
    })
  }
})

/** Whether every word of the element's text stands on one line, the text does not overflow
 *  its box and takes at most two lines; and the element's font size. */
const wholeName = (name: Locator) =>
  name.evaluate((element) => {
    const text = element.firstChild as Text
    const style = getComputedStyle(element)
    const cut: string[] = []
    for (const match of text.data.matchAll(/\S+/g)) {
      const range = document.createRange()
      range.setStart(text, match.index)
      range.setEnd(text, match.index + match[0].length)
      if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) cut.push(match[0])
    }
    return {
      cut,
      overflows: element.scrollWidth > element.clientWidth + 1,
      lines: Math.round(element.getBoundingClientRect().height / parseFloat(style.lineHeight)),
      ellipsis: style.textOverflow === 'ellipsis',
      size: parseFloat(style.fontSize),
    }
  })

test('whole room names at 1280 x 720, on the overview cards and in configuration mode\'s menu', async ({ page }) => {
  test.setTimeout(90_000)
  const shop = structuredClone(demoShop)
  const names = ['Pharaoh\u2019s Tomb of the Forgotten Dynasty', 'Night Train', 'The Lost Laboratory']
  shop.themes.forEach((theme: { theme: { themeName: string } }, index: number) => (theme.theme.themeName = names[index]!))
  await page.addInitScript(() => localStorage.setItem('language', 'en'))
  await page.setViewportSize({ width: 1280, height: 720 })
  const backend = await fakeBackend(page, storedShop(shop), Object.fromEntries(BOARDS.map(([address, , project]) => [address, project])))
  await page.goto(`${offlinePage}?token=0123456789abcdef0123456789abcdef`)
  announceBoards(backend)

  const check = async (nameOf: (name: string) => Locator) => {
    for (const name of names) {
      const seen = await wholeName(nameOf(name))
      expect(seen, name).toMatchObject({ cut: [], overflows: false, ellipsis: false })
      // Two lines, then smaller type; only at 18 px may a long name take a third line.
      expect(seen.size, name).toBeGreaterThanOrEqual(18)
      if (seen.size > 18) expect(seen.lines, name).toBeLessThanOrEqual(2)
    }
  }
  const cards = page.getByRole('region', { name: TEXTS.en.shopView.overview })
  await expect(cards.getByRole('button')).toHaveCount(3)
  await check((name) => cards.locator('.name', { hasText: name }))
  // The longest name wraps and its type steps down; a short one keeps the full size.
  expect((await wholeName(cards.locator('.name', { hasText: names[0] }))).lines).toBe(2)
  expect((await wholeName(cards.locator('.name', { hasText: 'Night Train' }))).size).toBe(26)

  await page.getByRole('tab', { name: TEXTS.en.tabList.setting, exact: true }).click()
  await page.getByRole('button', { name: TEXTS.en.system.setting, exact: true }).click()
  const menu = page.getByRole('navigation')
  await expect(menu.getByRole('button', { name: `${TEXTS.en.dialogBox.themeName} Night Train` })).toBeVisible()
  await check((name) => menu.locator('.theme-name', { hasText: name }))
})

async function openRunState(page: Page) {
  await openDemo(page, 'en', 1280, 720)
  await page.getByRole('tab', { name: TEXTS.en.tabList.game, exact: true }).click()
  await tile(page, 'Oil lamps').click()
  const dialog = page.getByRole('dialog', { name: 'Oil lamps' })
  await expect(dialog).toBeVisible()
  return dialog
}

test('the run-state dialog marks the current stage in a look of its own, sets its choices apart and closes with Esc', async ({ page }) => {
  const dialog = await openRunState(page)
  const look = (element: Locator) =>
    element.evaluate((e) => {
      const style = getComputedStyle(e)
      return `${style.backgroundImage} ${style.backgroundColor} ${style.borderStyle} ${style.borderColor}`
    })
  // Oil lamps is at its "Hint given" result.
  const current = dialog.locator('[aria-current="true"]')
  await expect(current).toContainText('Hint given')
  const choices = await Promise.all(['待激活', '游戏中', 'Solved'].map((name) => look(dialog.getByRole('button', { name, exact: true }))))
  expect(new Set(choices).size, 'waiting, playing and solved look alike').toBe(3)
  expect(choices, 'the current stage looks like a choice').not.toContain(await look(current))

  await page.keyboard.press('Escape')
  await expect(dialog).toBeHidden()
  // Nothing was sent by leaving.
  await tile(page, 'Oil lamps').click()
  await expect(dialog).toBeVisible()
})
