import { test } from '@playwright/test'
import { readFileSync } from 'node:fs'
import { pathToFileURL } from 'node:url'
import { boardFrame, fakeBackend, storedShop } from '../e2e/fake-boards'

const shop = JSON.parse(readFileSync('/work/wt-screens/console/e2e-lab/shop.json', 'utf8'))
const url = pathToFileURL('/work/wt-screens/console/dist-offline/index.html').href + '?token=0123456789abcdef0123456789abcdef'

for (const [w, h] of [[1280, 720]]) {
  test(`look ${w}`, async ({ page }) => {
    await page.setViewportSize({ width: w, height: h })
    const be = await fakeBackend(page, storedShop(shop), { '10.77.0.11:8701': '1001', '10.77.0.12:8701': '1001', '10.77.0.13:8701': '20020' })
    await page.goto(url)
    await page.waitForTimeout(500)
    be.fromBoard('10.77.0.11:8701', boardFrame.radioAnswer(258, '1001'), '1001')
    be.fromBoard('10.77.0.11:8701', boardFrame.dataAnswer(12345, 3), '1001')
    await page.waitForTimeout(300)
    await page.getByRole('tab', { name: '系统' }).click()
    await page.getByRole('button', { name: '配置模式' }).click()
    await page.getByRole('tab', { name: '开关' }).click()
    await page.waitForTimeout(400)
    await page.getByRole('button', { name: '点击隐藏 Lamp 1' }).click()
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/scr/config-${w}.png` })
    const door = page.getByRole('listitem', { name: 'Door' })
    const lamp1 = page.getByRole('listitem', { name: 'Lamp 1' })
    const a = (await door.boundingBox())!, b = (await lamp1.boundingBox())!
    await page.mouse.move(a.x + 30, a.y + 20)
    await page.mouse.down()
    await page.mouse.move(a.x + 10, a.y + 20, { steps: 5 })
    await page.mouse.move(b.x + 20, b.y + 20, { steps: 15 })
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/scr/drag-${w}.png` })
    await page.mouse.up()
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/scr/dropped-${w}.png` })
    console.log(await page.getByRole('listitem').allTextContents())
    await page.getByRole('button', { name: '修改名称 Door' }).click()
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/scr/rename-${w}.png` })
    await page.getByRole('textbox').first().fill('Front door')
    await page.keyboard.press('Enter')
    await (await import('@playwright/test')).expect(page.getByRole('dialog')).toBeHidden()
    await page.getByRole('button', { name: '保存' }).click()
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/scr/confirm-${w}.png` })
    await page.getByRole('button', { name: '确定' }).click()
    await page.waitForTimeout(600)
    await page.screenshot({ path: `/tmp/scr/saved-${w}.png` })
    console.log(JSON.stringify(be.received.filter(e => e.invokeMethod === 'initConfig').map(e => JSON.parse((e.value as any).fileContent.shopGroupsInfo[0].pcConfig).relayList.map((r: any) => [r.name, r.visible]))))
  })
}
