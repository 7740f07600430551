import { expect, test, type Locator, type Page } from '@playwright/test'
import { createSocket } from 'node:dgram'
import { appendFileSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { encrypt, frame } from '../e2e/fake-boards'
import { storedLabShop } from './helpers'

// The operator's screens on the product builds (dist: online edition, dist-offline: offline
// edition; neither has a test hook), in the network lab with the real backend and simulated
// boards (see ./run). Everything is done by role and visible name, as an operator would;
// what the boards did is read from their simulators' logs.
const lab = process.env.KORVANE_LAB_DIR ?? ''
const PC = '10.77.0.1:8701'
const home = `${lab}/home/korvane-home`
const configFile = `${home}/conf/config.json`
const DEV_CODE = process.env.KORVANE_DEV_CODE || '#kvdev#'

test.skip(!lab, 'runs in the network lab only: console/e2e-lab/run')

function pageUrl(build: 'dist' | 'dist-offline'): string {
  const token = readFileSync(`${home}/channel.token`, 'utf8').trim()
  return `${pathToFileURL(fileURLToPath(new URL(`../${build}/index.html`, import.meta.url))).href}?token=${token}`
}

const boardLog = (board: string) => readFileSync(`${lab}/${board}.log`, 'utf8').split('\n')
const received = (board: string, kind: string) => boardLog(board).filter((line) => line.includes(`<- ${PC} ${kind} #`))
const tell = (board: string, command: string) => appendFileSync(`${lab}/${board}.in`, `${command}\n`)
const backendLog = () =>
  readdirSync(`${home}/logs`)
    .map((name) => readFileSync(`${home}/logs/${name}`, 'utf8'))
    .join('')

// A tile's accessible name is its entry's name, then its state in words.
const tile = (page: Page, name: string) => page.getByRole('button', { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}, `) })
const look = (locator: Locator) => locator.getAttribute('data-look')
const tab = (page: Page, name: string) => page.getByRole('tab', { name }).click()


function openConsole(page: Page, build: 'dist' | 'dist-offline', errors: string[]) {
  page.on('pageerror', (error) => errors.push(error.message))
  return page.goto(pageUrl(build))
}

test('offline edition: import, commands from the tiles, configuration mode, themes, language', async ({ page }) => {
  const errors: string[] = []
  await page.setViewportSize({ width: 1280, height: 720 })

  await test.step('without a stored configuration the console opens on the system panel; a theme file is imported', async () => {
    rmSync(configFile, { force: true })
    await openConsole(page, 'dist-offline', errors)
    await expect(page.getByRole('tab', { selected: true })).toHaveText('系统')
    await expect(page.getByRole('button', { name: '配置模式' })).toBeVisible()
    await expect(page.getByRole('button', { name: '退出店铺' })).toHaveCount(0)

    // Not JSON: refused with a notice, nothing stored, no reload.
    writeFileSync(`${lab}/broken.json`, '{"shopInfo": ')
    let chooser = page.waitForEvent('filechooser')
    await page.getByRole('button', { name: '主题导入' }).click()
    await (await chooser).setFiles(`${lab}/broken.json`)
    await expect(page.getByText('导入失败,请联系技术人员')).toBeVisible()
    expect(existsSync(configFile)).toBe(false)

    const doc = storedLabShop()
    writeFileSync(`${lab}/import.json`, JSON.stringify(doc))
    chooser = page.waitForEvent('filechooser')
    await page.getByRole('button', { name: '主题导入' }).click()
    const reloaded = page.waitForEvent('load')
    await (await chooser).setFiles(`${lab}/import.json`)
    await expect(page.getByText('导入成功,即将刷新页面')).toBeVisible()
    await reloaded
    expect(JSON.parse(readFileSync(configFile, 'utf8'))).toEqual(doc)
  })

  await test.step('the tiles appear and turn online as the boards answer', async () => {
    // The shop overview comes first; a room is one click away.
    await expect(page.getByRole('region', { name: '店铺总览' })).toBeVisible()
    await expect(page.getByRole('tab', { selected: true })).toHaveCount(0)
    await page.getByRole('button', { name: 'Room A', exact: true }).click()
    await expect(page.getByRole('tab', { selected: true })).toHaveText('游戏')
    await expect(page.getByRole('button', { name: 'Room A', exact: true })).toHaveAttribute('aria-current', 'true')
    await expect.poll(() => Promise.all(['Vault', 'Clock', 'Altar'].map((name) => look(tile(page, name))))).toEqual(['run', 'await', 'run'])
    await tab(page, '系统')
    await expect(page.getByRole('status')).toHaveText([/B1/, /B2/, /B3/])
    await expect(page.getByRole('status', { name: 'B1' })).toHaveAttribute('data-online', 'true')
    // Last heard and the heartbeat's round trip, beside each board.
    await expect(page.getByRole('status', { name: 'B2' })).toContainText(/\d+ s · \d+ ms/, { timeout: 10_000 })
  })

  await test.step('a relay tile switches the simulated relay; the tile follows its report', async () => {
    await tab(page, '开关')
    const lamp = tile(page, 'Lamp 2')
    await expect.poll(() => look(lamp)).toBe('await')
    for (const [state, want] of [
      ['FF', 'success'],
      ['00', 'await'],
    ]) {
      const before = received('b1', 'unit-command').length
      await lamp.click()
      // Board 258, unit 1, port 2 set to the state.
      await expect.poll(() => received('b1', 'unit-command').slice(before).join()).toContain(`00 00 01 02 01 02 02 ${state}`)
      await expect.poll(() => look(lamp)).toBe(want)
    }
  })

  await test.step("the run-state dialog sets a game's stage and its header follows; a report closes it", async () => {
    await tab(page, '游戏')
    const vault = tile(page, 'Vault')
    await vault.click()
    const dialog = page.getByRole('dialog', { name: '当前状态:' })
    await expect(dialog).toContainText('当前状态: Code found')
    await expect(dialog.getByRole('button')).toHaveText(['', '待激活', '游戏中', 'Opened'])
    await dialog.getByRole('button', { name: '游戏中' }).click()
    await expect(dialog).toBeHidden()
    await expect.poll(() => received('b1', 'stage').at(-1) ?? '').toContain('00 00 30 39 02')
    await expect.poll(() => look(vault)).toBe('run')
    await vault.click()
    await expect(dialog).toContainText('当前状态: 游戏中')
    await expect(dialog.getByRole('button')).toHaveText(['', '待激活', 'Code found', 'Opened'])
    tell('b1', 'stage 258 12345 100')
    await expect(dialog).toBeHidden()
    await expect.poll(() => look(vault)).toBe('success')
  })

  await test.step('a reported stage rebuilds only its own tile', async () => {
    await page.evaluate(() => {
      const grid = document.querySelector('[role=tabpanel][aria-label="游戏"] .grid')!
      const changed: string[] = []
      // A tile by its entry's name (the first line of its words).
      const tileName = (button: Element | null | undefined) => button?.querySelector('.name')?.textContent?.trim()
      const name = (node: Node | null) => {
        const element = node instanceof Element ? node : (node?.parentElement ?? null)
        return tileName(element?.closest('button')) ?? '(grid)'
      }
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.target === grid)
            for (const node of [...record.addedNodes, ...record.removedNodes])
              changed.push(node instanceof Element ? (tileName(node.matches('button') ? node : node.querySelector('button')) ?? '') : (node.textContent?.trim() ?? ''))
          else changed.push(name(record.target))
        }
      }).observe(grid, { subtree: true, childList: true, attributes: true, characterData: true })
      ;(window as unknown as { changed: string[] }).changed = changed
    })
    tell('b3', 'stage 260 32345 100')
    await expect.poll(() => look(tile(page, 'Altar'))).toBe('success')
    await page.waitForTimeout(500)
    const changed = await page.evaluate(() => (window as unknown as { changed: string[] }).changed)
    expect(changed.length).toBeGreaterThan(0)
    expect(changed.filter((name) => name !== 'Altar' && name !== '')).toEqual([])
  })

  await test.step('a command the board does not acknowledge: pending mark, then the error mark when the queue gives up', async () => {
    tell('b2', 'ack 259 off')
    const clock = tile(page, 'Clock')
    await clock.click()
    await page.getByRole('dialog').getByRole('button', { name: '游戏中' }).click()
    await expect.poll(() => clock.getAttribute('data-mark')).toBe('pending')
    await expect.poll(() => clock.getAttribute('data-mark'), { timeout: 15_000 }).toBe('failed')
    tell('b2', 'ack 259 on')
    await expect.poll(() => look(clock), { timeout: 15_000 }).toBe('run')
  })

  await test.step('a combination turns success at once and starts on its board', async () => {
    tell('b3', 'stage 260 42345 1')
    await tab(page, '组合')
    const finale = tile(page, 'Finale')
    await expect.poll(() => look(finale)).toBe('await')
    const before = received('b3', 'stage').length
    await finale.click()
    await expect.poll(() => look(finale)).toBe('success')
    await expect.poll(() => received('b3', 'stage').slice(before).join()).toContain('00 00 A5 69 64')
  })

  await test.step('an audio tile whose own track plays warns and sends nothing', async () => {
    // Another host on the lab network starts the track; the console learns of it from the
    // board's report after a rediscovery (the system panel's button).
    const music = frame(0x0008, 77, [0, 0, 1, 3, 2, 5, 1, 4, 1, 80, 80, 5, 0, 1, 2, 3, 4])
    const udp = createSocket('udp4')
    await new Promise<void>((resolve) => udp.bind(0, '10.77.0.1', resolve))
    await new Promise<void>((resolve, reject) => udp.send(Buffer.from(encrypt(music, '1001')), 8701, '10.77.0.12', (e) => (e ? reject(e) : resolve())))
    udp.close()
    await tab(page, '系统')
    await page.getByRole('button', { name: '重新发现主板' }).click()
    await tab(page, '音效')
    const thunder = tile(page, 'Thunder')
    await expect.poll(() => look(thunder), { timeout: 15_000 }).toBe('run')
    const before = received('b2', 'unit-command').length
    await thunder.click()
    await expect(page.getByText('当前音频繁忙')).toBeVisible()
    await page.waitForTimeout(500)
    expect(received('b2', 'unit-command').length).toBe(before)
  })

  await test.step('configuration mode: hide, drag, renames, the developer code, save, quit', async () => {
    await tab(page, '系统')
    await page.getByRole('button', { name: '配置模式' }).click()
    await expect(page.getByRole('button', { name: '保存' })).toBeVisible()
    await expect(page.getByRole('button', { name: '配置模式' })).toHaveCount(0)
    await tab(page, '开关')
    await page.getByRole('button', { name: '点击隐藏 Lamp 1' }).click()
    await expect(page.getByRole('button', { name: '点击显示 Lamp 1' })).toBeVisible()

    // Drag Door onto the first cell.
    const cells = page.getByRole('listitem')
    const from = (await cells.filter({ hasText: 'Door' }).boundingBox())!
    const to = (await cells.filter({ hasText: 'Lamp 1' }).boundingBox())!
    await page.mouse.move(from.x + 30, from.y + 20)
    await page.mouse.down()
    await page.mouse.move(from.x + 20, from.y + 20, { steps: 4 })
    await page.mouse.move(to.x + 15, to.y + 20, { steps: 12 })
    await page.mouse.up()
    await expect(cells).toHaveText(['Door', 'Lamp 1', 'Lamp 2'])

    const dialog = page.getByRole('dialog', { name: '修改名称' })
    await page.getByRole('button', { name: '修改名称 Lamp 2' }).click()
    await expect(dialog.getByRole('textbox').first()).toHaveValue('Lamp 2')
    await dialog.getByRole('textbox').first().fill('   ')
    await dialog.getByRole('textbox').first().press('Enter')
    await expect(page.getByText('请输入后保存')).toBeVisible()
    await dialog.getByRole('textbox').first().fill('Lamp two ')
    await dialog.getByRole('textbox').first().press('Enter')
    await expect(dialog).toBeHidden()

    await page.getByRole('button', { name: '店铺名称 Lab shop' }).click()
    await dialog.getByRole('textbox').fill('Lab shop 2')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(dialog).toBeHidden()

    // The developer code toggles the developer tools and renames nothing.
    await page.getByRole('button', { name: '主题名称 Room A' }).click()
    await dialog.getByRole('textbox').fill(DEV_CODE)
    await dialog.getByRole('textbox').press('Enter')
    await expect(dialog).toBeHidden()
    await expect.poll(() => backendLog()).toContain('"invokeMethod":"targetDevTool"')
    await page.getByRole('button', { name: '主题名称 Room A' }).click()
    await dialog.getByRole('textbox').fill('Room A1')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(page.getByRole('button', { name: 'Room A1', exact: true })).toBeVisible()
    await expect(dialog).toBeHidden()

    await page.getByRole('button', { name: '保存' }).click()
    const confirm = page.getByRole('alertdialog', { name: '确定保存配置么?' })
    await confirm.getByRole('button', { name: '确定' }).click()
    await expect(page.getByText('保存成功')).toBeVisible()
    const stored = JSON.parse(readFileSync(configFile, 'utf8'))
    expect(stored.shopInfo.shopName).toBe('Lab shop 2')
    expect(stored.shopGroupsInfo[0].groupName).toBe('Room A1')
    const relays = JSON.parse(stored.shopGroupsInfo[0].pcConfig).relayList
    expect(relays.map((r: { name: string; visible: boolean }) => [r.name, r.visible])).toEqual([
      ['Door', true],
      ['Lamp 1', false],
      ['Lamp two ', true],
    ])

    await page.getByRole('button', { name: '退出' }).click()
    await page.getByRole('alertdialog', { name: '确定退出配置模式么?' }).getByRole('button', { name: '确定' }).click()
    await expect(page.getByRole('button', { name: '保存' })).toHaveCount(0)
    await expect(page.getByRole('tabpanel', { name: '开关' }).getByRole('button')).toHaveText([/^Door/, /^Lamp two/])
  })

  await test.step('switching themes shows the other theme as it is: it was supervised all along', async () => {
    const before = received('b4', 'discovery').length
    await tab(page, '游戏')
    await page.getByRole('button', { name: 'Room B', exact: true }).click()
    await expect(tile(page, 'Mirror')).toHaveAttribute('data-look', 'run')
    await page.getByRole('button', { name: 'Room A1', exact: true }).click()
    await expect(tile(page, 'Vault')).not.toHaveAttribute('data-look', 'drop')
    expect(received('b4', 'discovery').length).toBe(before)
  })

  await test.step('the language switch reloads the console in English', async () => {
    await page.getByRole('button', { name: '简体中文' }).hover()
    const reloaded = page.waitForEvent('load')
    await page.getByRole('button', { name: 'EN | 英文' }).click()
    await reloaded
    await expect(page.getByRole('tab')).toHaveText(['Game', 'Relay', 'Audio', 'Combine', 'Setting', 'Journal'])
    await expect(page.getByRole('button', { name: 'English' })).toBeVisible()
  })

  expect(errors).toEqual([])
})

test('online edition: leaving the shop clears the stored configuration', async ({ page }) => {
  const errors: string[] = []
  writeFileSync(configFile, JSON.stringify(storedLabShop()))
  await openConsole(page, 'dist', errors)
  await expect(page.getByRole('button', { name: 'Room A', exact: true })).toBeVisible()
  await tab(page, '系统')
  await expect(page.getByRole('button', { name: '主题导入' })).toHaveCount(0)
  await page.getByRole('button', { name: '退出店铺' }).click()
  const confirm = page.getByRole('alertdialog', { name: '确认要退出店铺么?' })
  await confirm.getByRole('button', { name: '取消' }).click()
  await expect(confirm).toBeHidden()
  expect(existsSync(configFile)).toBe(true)
  await page.getByRole('button', { name: '退出店铺' }).click()
  // The backend's answer makes the page reload itself, once the file is gone.
  const reloaded = page.waitForEvent('load')
  await confirm.getByRole('button', { name: '确定' }).click()
  await reloaded
  expect(existsSync(configFile)).toBe(false)
  await expect(page.getByRole('navigation').getByRole('button')).toHaveCount(0)
  expect(errors).toEqual([])
})
