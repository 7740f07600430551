import { expect, test, type Page } from '@playwright/test'
import { existsSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'

// The built page, opened the way the desktop window opens it: from a file, with the
// channel token in its address.
const indexFile = fileURLToPath(new URL('../dist/index.html', import.meta.url))
const pageUrl = `${pathToFileURL(indexFile).href}?token=0123456789abcdef0123456789abcdef`

test.beforeAll(() => {
  if (!existsSync(indexFile)) throw new Error(`${indexFile} is missing: run the build first`)
})

function collectErrors(page: Page): string[] {
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  return errors
}

test('the built page runs from a file URL, in Chinese by default', async ({ page }) => {
  const errors = collectErrors(page)
  await page.goto(pageUrl)
  await expect(page).toHaveTitle('Korvane')
  await expect(page.getByRole('tab')).toHaveText(['游戏', '开关', '音效', '组合', '系统', '记录'])

  // Nothing here accepts this made-up token, so the console channel closes and says so.
  const notice = page.locator('.el-notification')
  await expect(notice).toHaveCount(1)
  await expect(notice.locator('.el-notification__title')).toHaveText('连接服务失败,点此重连')
  await expect(notice).toHaveClass(/\bright\b/)
  expect(await notice.evaluate((el) => el.style.bottom)).not.toBe('')

  // Clicking the tab bar is handled by Vue and the store.
  await page.getByRole('tab', { name: '组合' }).click()
  await expect(page.getByRole('tab', { selected: true })).toHaveText('组合')

  // The closed-channel notice reloads the page when clicked.
  await page.evaluate(() => ((window as unknown as { beforeReload: boolean }).beforeReload = true))
  await Promise.all([page.waitForEvent('load'), notice.locator('.el-notification__title').click()])
  expect(await page.evaluate(() => (window as unknown as { beforeReload?: boolean }).beforeReload)).toBeUndefined()
  await expect(page.locator('.el-notification')).toHaveCount(1)
  // The product build exposes no test hook.
  expect(await page.evaluate(() => '__korvane' in window)).toBe(false)
  expect(errors).toEqual([])
})

test('the stored language "en" selects the English texts', async ({ page }) => {
  const errors = collectErrors(page)
  await page.addInitScript(() => localStorage.setItem('language', 'en'))
  await page.goto(pageUrl)
  await expect(page.getByRole('tab')).toHaveText(['Game', 'Relay', 'Audio', 'Combine', 'Setting', 'Journal'])
  await expect(page.locator('.el-notification__title')).toHaveText('Failed to connect, click reconnection')
  expect(errors).toEqual([])
})
