import { expect, test, type Page } from '@playwright/test'
import jsQR from 'jsqr'
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { PNG } from 'pngjs'
import zh from '../src/i18n/langs/zh'
import { screenshot } from './helpers'
import { dataDir, startKorvane, stopKorvane, type Backend } from './korvane'

// The cloud flows inside krv-pc (see ./run): the page from its file, backends of the test's
// own (first start, restarts), simulated boards, and the cloud stand-in at 10.77.0.1:8790.
const lab = process.env.KORVANE_LAB_DIR ?? ''
const korvane = process.env.KORVANE_BIN ?? ''
const CLOUD = 'http://10.77.0.1:8790/'
const QR_BASE = `${CLOUD}qr/`
const ID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/

test.skip(!lab || !korvane, 'runs in the network lab only: console/e2e-lab/run')
test.describe.configure({ mode: 'serial' })

// ---- the cloud stand-in's control interface

interface CloudRequest {
  endpoint: string
  form: Record<string, string>
  headers: { token?: string; fromsource?: string; origin?: string }
  outcome: string
  returnCode?: number
}
interface CloudLog {
  requests: CloudRequest[]
  uploads: { token?: string; groupIdConfigs: Record<string, string> }[]
  waiting: string[]
}

async function cloud<T = unknown>(name: string, input?: unknown): Promise<T> {
  const res = await fetch(`${CLOUD}control/${name}`, name === 'log' ? {} : { method: 'POST', body: JSON.stringify(input ?? {}) })
  expect(res.status, `cloudsim control ${name}`).toBe(200)
  return (await res.json()) as T
}
const cloudLog = () => cloud<CloudLog>('log')
const requestsTo = async (endpoint: string) => (await cloudLog()).requests.filter((r) => r.endpoint === endpoint)

// ---- a backend of the test's own

const freshHome = () => mkdtempSync(join(lab, 'cloud-home-'))
const configPath = (home: string) => join(dataDir(home), 'conf', 'config.json')
const storedConfig = (home: string) => JSON.parse(readFileSync(configPath(home), 'utf8'))

function pageUrl(home: string): string {
  const token = readFileSync(join(dataDir(home), 'channel.token'), 'utf8').trim()
  return `${pathToFileURL(fileURLToPath(new URL('../dist-lab/index.html', import.meta.url))).href}?token=${token}`
}

// ---- what the operator sees

const loginWindow = (page: Page) => page.getByRole('dialog', { name: '扫码登录' })
const shopWindow = (page: Page) => page.getByRole('dialog', { name: '请选择店铺' })
/** A corner notice by its whole title. */
const notice = (page: Page, title: string) => page.getByRole('alert').filter({ has: page.getByText(title, { exact: true }) })

/** The text of the QR code as drawn on screen. */
async function readQr(page: Page): Promise<string> {
  const shot = PNG.sync.read(await loginWindow(page).screenshot())
  const code = jsQR(new Uint8ClampedArray(shot.data), shot.width, shot.height)
  expect(code, 'a QR code in the login window').not.toBeNull()
  return code!.data
}

function identifierOf(text: string): string {
  expect(text.startsWith(`${QR_BASE}staticfile/uuid=`), text).toBe(true)
  const id = text.slice(`${QR_BASE}staticfile/uuid=`.length)
  expect(id).toHaveLength(36)
  expect(id).toMatch(ID_FORM)
  return id
}


/** The theme menu: the shop's name and its themes. */
const menu = (page: Page) => page.getByRole('navigation', { name: '主题列表' })
const themeButtons = (page: Page) => menu(page).getByRole('button', { name: /^Room / })
const tab = (page: Page, name: string) => page.getByRole('tab', { name }).click()

/** Room A's boards, as the system panel shows them. */
async function expectRoomAOnline(page: Page) {
  await tab(page, '系统')
  for (const board of ['B1', 'B2', 'B3']) {
    await expect(page.getByRole('status', { name: board }), board).toHaveAttribute('data-online', 'true', { timeout: 20_000 })
  }
}

/** Everything under the backend's log directory, as text. */
function backendLogs(home: string): string {
  const dir = join(dataDir(home), 'logs')
  return readdirSync(dir)
    .map((f) => readFileSync(join(dir, f), 'utf8'))
    .join('\n')
}

async function expectTokenNowhere(page: Page, home: string, token: string) {
  expect(token.length).toBeGreaterThan(8)
  const pageSide = await page.evaluate(() =>
    JSON.stringify({ local: { ...localStorage }, session: { ...sessionStorage }, url: location.href, cookie: document.cookie }),
  )
  expect(pageSide).not.toContain(token)
  expect(JSON.stringify(await page.context().cookies())).not.toContain(token)
  expect(backendLogs(home)).not.toContain(token)
  expect(readFileSync(join(home, 'korvane.out'), 'utf8')).not.toContain(token)
}

// ---- the flows

let backend: Backend | undefined
let shopHome = ''

test.beforeEach(async () => {
  await cloud('reset')
})
test.afterEach(async () => {
  await stopKorvane(backend)
  backend = undefined
})

test('first start: QR login, the shops in id order, a shop chosen and stored', async ({ page }) => {
  const consoleLines: string[] = []
  page.on('console', (line) => consoleLines.push(line.text()))
  shopHome = freshHome()
  backend = await startKorvane(korvane, shopHome)
  await page.setViewportSize({ width: 1280, height: 720 })
  await page.goto(pageUrl(shopHome))

  let token = ''
  await test.step('the first start shows a QR code whose login is waiting at the cloud', async () => {
    await expect(loginWindow(page)).toBeVisible()
    await expect(loginWindow(page).getByRole('button', { name: '请使用微信扫一扫登陆' })).toBeVisible()
    // The first login cannot be closed.
    await expect(loginWindow(page).getByRole('button', { name: '退出' })).toHaveCount(0)
    const id = identifierOf(await readQr(page))
    await expect.poll(async () => (await cloudLog()).waiting).toEqual([id])
    const [wait] = await requestsTo('pcWaitWxAppLogin')
    expect(wait!.form).toEqual({ UUID: id })
    // Before any login the token header is empty.
    expect(wait!.headers).toMatchObject({ token: '', fromsource: '0', origin: 'null' })
    await screenshot(page, 'login-window')

    const granted = await cloud<{ token: string }>('login', {
      uuid: id,
      user: 'ann',
      shops: { '40': 'Shop forty', '5': 'Lab shop', '12': 'Shop twelve', '7': 'Empty shop' },
    })
    token = granted.token
  })

  await test.step('the shop list appears in id order', async () => {
    await expect(notice(page, zh.notify.login)).toBeVisible()
    await expect(loginWindow(page)).toBeHidden()
    await expect(shopWindow(page)).toBeVisible()
    await expect(shopWindow(page).getByRole('button')).toHaveText(['Lab shop', 'Empty shop', 'Shop twelve', 'Shop forty'])
    await screenshot(page, 'shop-selection')
  })

  await test.step('a shop without themes keeps the selection open', async () => {
    await shopWindow(page).getByRole('button', { name: 'Empty shop' }).click()
    await expect(notice(page, zh.notify.shop)).toBeVisible()
    await expect(shopWindow(page)).toBeVisible()
    expect(existsSync(configPath(shopHome)) && readFileSync(configPath(shopHome), 'utf8')).toBeFalsy()
  })

  await test.step('a second request for a shop cancels the first, without a notice', async () => {
    // The first would answer with an error code (no shop 12) after 2 s, if it were still wanted.
    await cloud('fail', { endpoint: 'getShopInfoById', mode: 'delay', delayMs: 2000, times: 1 })
    await shopWindow(page).getByRole('button', { name: 'Shop twelve' }).click()
    await expect.poll(async () => (await requestsTo('getShopInfoById')).map((r) => [r.form.shopId, r.outcome])).toEqual([
      ['7', 'answered'],
      ['12', 'delayed'],
    ])
    await shopWindow(page).getByRole('button', { name: 'Lab shop' }).click()
    await expect(shopWindow(page)).toBeHidden()
    await expect.poll(async () => (await requestsTo('getShopInfoById')).map((r) => [r.form.shopId, r.outcome])).toEqual([
      ['7', 'answered'],
      ['12', 'cancelled'],
      ['5', 'answered'],
    ])
    // Past the time the first one would have answered: no "request failed" notice.
    await page.waitForTimeout(2500)
    await expect(notice(page, zh.notify.service1)).toHaveCount(0)
    // The shop request carried the login's token.
    expect((await requestsTo('getShopInfoById')).map((r) => r.headers.token)).toEqual([token, token, token])
  })

  await test.step('the chosen shop is stored as the cloud has it and its boards come online', async () => {
    const cloudShop = (await cloud<{ shops: any[] }>('log')).shops.find((s) => s.shopInfo.id === 5)
    await expect.poll(() => existsSync(configPath(shopHome)) && storedConfig(shopHome).shopInfo).toEqual(cloudShop.shopInfo)
    const stored = storedConfig(shopHome)
    expect(stored.shopGroupsInfo.map((g: any) => [g.id, g.groupName, g.defaultPcConfig])).toEqual(
      cloudShop.shopGroupsInfo.map((g: any) => [g.id, g.groupName, g.defaultPcConfig]),
    )
    await expect(themeButtons(page)).toHaveText(['Room A', 'Room B', 'Room C'])
    await expect(menu(page)).toContainText('Lab shop')
    await expectRoomAOnline(page)
    // Nothing is uploaded by choosing a shop.
    expect((await cloudLog()).uploads).toEqual([])
  })

  await test.step('the login token stays in the page\'s memory', async () => {
    await expectTokenNowhere(page, shopHome, token)
    expect(consoleLines.join('\n')).not.toContain(token)
  })
})

test('restart: the cloud fails, then refreshes the stored copy', async ({ page }) => {
  test.skip(!shopHome, 'needs the shop stored by the first start')
  const before = readFileSync(configPath(shopHome), 'utf8')

  await test.step('with the cloud failing, the stored themes and a notice that stays', async () => {
    await cloud('fail', { endpoint: 'getShopInfoById', mode: 'http', status: 503 })
    backend = await startKorvane(korvane, shopHome)
    await page.goto(pageUrl(shopHome))
    await expect(notice(page, zh.notify.system1)).toBeVisible()
    await expect(themeButtons(page)).toHaveText(['Room A', 'Room B', 'Room C'])
    await expectRoomAOnline(page)
    // Refreshed with the stored shop id, without a token (none since the page loaded).
    expect((await requestsTo('getShopInfoById')).map((r) => [r.form.shopId, r.headers.token])).toEqual([['5', '']])
    // Permanent: still there after a plain notice would have gone.
    await page.waitForTimeout(5000)
    await expect(notice(page, zh.notify.system1)).toBeVisible()
    await expect(loginWindow(page)).toBeHidden()
    expect(readFileSync(configPath(shopHome), 'utf8')).toBe(before)
    await stopKorvane(backend)
  })

  await test.step('with the cloud up, its copy is shown and stored', async () => {
    await cloud('reset')
    const shop = (await cloud<{ shops: any[] }>('log')).shops.find((s) => s.shopInfo.id === 5)
    await cloud('shop', { ...shop, shopInfo: { ...shop.shopInfo, shopName: 'Lab shop, renamed in the cloud' } })
    backend = await startKorvane(korvane, shopHome)
    await page.goto(pageUrl(shopHome))
    await expect.poll(() => storedConfig(shopHome).shopInfo.shopName).toBe('Lab shop, renamed in the cloud')
    await expect(menu(page)).toContainText('Lab shop, renamed in the cloud')
    await expectRoomAOnline(page)
    await expect(notice(page, zh.notify.system1)).toHaveCount(0)
  })
})

test('configuration mode by a second login; a save uploads the themes', async ({ page }) => {
  test.skip(!shopHome, 'needs the shop stored by the first start')
  backend = await startKorvane(korvane, shopHome)
  await page.goto(pageUrl(shopHome))
  await expect(themeButtons(page)).toHaveText(['Room A', 'Room B', 'Room C'])
  await tab(page, '系统')
  const setting = page.getByRole('button', { name: '配置模式' })
  const save = page.getByRole('button', { name: '保存' })

  await test.step('the configuration-mode login can be closed', async () => {
    await setting.click()
    await expect(loginWindow(page)).toBeVisible()
    await loginWindow(page).getByRole('button', { name: '退出' }).click()
    await expect(loginWindow(page)).toBeHidden()
    await expect(save).toHaveCount(0)
  })

  await test.step('refused to a user who may not manage this shop', async () => {
    await setting.click()
    const id = identifierOf(await readQr(page))
    await cloud('login', { uuid: id, user: 'other', shops: { '50': 'Another shop', '12': 'Shop twelve' } })
    await expect(notice(page, zh.notify.login2)).toBeVisible()
    await expect(loginWindow(page)).toBeHidden()
    await expect(save).toHaveCount(0)
    await expect(setting).toBeVisible()
  })

  let token = ''
  await test.step('granted to a user whose shop keys hold the stored shop id 5 as text', async () => {
    expect(storedConfig(shopHome).shopInfo.id).toBe(5)
    await setting.click()
    const id = identifierOf(await readQr(page))
    token = (await cloud<{ token: string }>('login', { uuid: id, user: 'ann', shops: { '40': 'Shop forty', '5': 'Lab shop' } })).token
    await expect(notice(page, zh.notify.login1)).toBeVisible()
    await expect(loginWindow(page)).toBeHidden()
    await expect(save).toBeVisible()
  })

  await test.step('a save stores the themes and uploads exactly their texts under their group ids', async () => {
    await save.click()
    await page.getByRole('alertdialog', { name: '确定保存配置么?' }).getByRole('button', { name: '确定' }).click()
    await expect(notice(page, zh.notify.home1)).toBeVisible()
    await expect.poll(async () => (await cloudLog()).uploads.length).toBe(1)
    const [upload] = (await cloudLog()).uploads
    const after = storedConfig(shopHome)
    expect(upload!.groupIdConfigs).toEqual(Object.fromEntries(after.shopGroupsInfo.map((g: any) => [String(g.id), g.pcConfig])))
    expect(Object.keys(upload!.groupIdConfigs)).toEqual(['11', '12', '13'])
    expect(upload!.token).toBe(token)
    await expect(notice(page, zh.notify.system)).toHaveCount(0)
  })

  await test.step('a failed upload leaves a notice that stays; configuration mode goes on', async () => {
    await cloud('fail', { endpoint: 'saveShopGroupPcConfig', mode: 'http', status: 500 })
    await save.click()
    await page.getByRole('alertdialog', { name: '确定保存配置么?' }).getByRole('button', { name: '确定' }).click()
    await expect(notice(page, zh.notify.system)).toBeVisible()
    await page.waitForTimeout(5000)
    await expect(notice(page, zh.notify.system)).toBeVisible()
    await expect(save).toBeVisible()
    await expectTokenNowhere(page, shopHome, token)
  })
})

test('an expired code refreshes to a new identifier and a new waiting request', async ({ page }) => {
  backend = await startKorvane(korvane, freshHome())
  await page.clock.install()
  await page.setViewportSize({ width: 1280, height: 720 })
  await page.goto(pageUrl(backend.home))
  await expect(loginWindow(page)).toBeVisible()
  const first = identifierOf(await readQr(page))
  await expect.poll(async () => (await cloudLog()).waiting).toEqual([first])

  // While the code is valid the line does nothing.
  await loginWindow(page).getByRole('button', { name: '请使用微信扫一扫登陆' }).click()
  await expect(loginWindow(page).getByText('秒后失效')).toBeVisible()

  await page.clock.runFor(120_000)
  const expired = loginWindow(page).getByRole('button', { name: '二维码已失效,请点此刷新' })
  await expect(expired).toBeVisible()
  await expect(loginWindow(page).getByText('秒后失效')).toHaveCount(0)
  // The old code stays drawn.
  expect(identifierOf(await readQr(page))).toBe(first)
  await screenshot(page, 'login-expired')

  await expired.click()
  await expect(loginWindow(page).getByText('120 秒后失效')).toBeVisible()
  const second = identifierOf(await readQr(page))
  expect(second).not.toBe(first)
  await expect.poll(async () => (await requestsTo('pcWaitWxAppLogin')).map((r) => [r.form.UUID, r.outcome])).toEqual([
    [first, 'cancelled'],
    [second, 'waiting'],
  ])
  expect((await cloudLog()).waiting).toEqual([second])
})

test('an account without a shop can log in again', async ({ page }) => {
  backend = await startKorvane(korvane, freshHome())
  await page.goto(pageUrl(backend.home))
  const first = identifierOf(await readQr(page))
  await cloud('login', { uuid: first, user: 'nobody', shops: {} })
  await expect(shopWindow(page)).toBeVisible()
  await expect(shopWindow(page).getByText('该账号下没有可管理的店铺')).toBeVisible()
  await shopWindow(page).getByRole('button', { name: '重新扫码登录' }).click()
  await expect(shopWindow(page)).toBeHidden()
  await expect(loginWindow(page)).toBeVisible()
  const second = identifierOf(await readQr(page))
  expect(second).not.toBe(first)
  await expect.poll(async () => (await cloudLog()).waiting).toEqual([second])
})
