import { expect, test } from '@playwright/test'
import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { boardFrame, fakeBackend, storedShop } from './fake-boards'
import { BOARDS, demoShop, offlinePage, tile } from './screen-tour'

// Tiles say in words what their boards report, and a screen reader reads the same words:
// the offline edition's build, the demo shop, boards stood in by the page's WebSocket route.
test.beforeAll(() => {
  const index = fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))
  if (!existsSync(index)) throw new Error(`${index} is missing: run npm run build:offline first`)
})

test('a reported stage and a relay state show in words on their tiles', async ({ page }) => {
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(error.message))
  await page.addInitScript(() => localStorage.setItem('language', 'en'))
  await page.setViewportSize({ width: 1280, height: 720 })
  const backend = await fakeBackend(page, storedShop(demoShop), Object.fromEntries(BOARDS.map(([address, , project]) => [address, project])))
  await page.goto(`${offlinePage}?token=0123456789abcdef0123456789abcdef`)
  const [[lampsBoard], [sunBoard]] = [BOARDS[1]!, BOARDS[2]!]

  // The console opens on the shop overview; the room's games are one tab away.
  await page.getByRole('tab', { name: 'Game', exact: true }).click()
  // Before its board answers discovery a tile is searching; a board that answered but reported
  // nothing is "no state yet", a look of its own.
  const lamps = tile(page, 'Oil lamps')
  await expect(lamps).toHaveAccessibleName('Oil lamps, Searching')
  await expect(lamps).toHaveAttribute('data-face', 'unknown')
  backend.fromBoard(lampsBoard, boardFrame.radioAnswer(302, '5101'), '5101')
  await expect(lamps).toHaveAccessibleName('Oil lamps, No state yet')
  await expect(lamps).toHaveAttribute('data-face', 'nostate')
  await expect(lamps).toBeDisabled()

  // A result stage, the playing stage, a stage no result names, and solved.
  for (const [stage, words] of [
    [90, 'Hint given'],
    [2, '游戏中'],
    [7, 'Stage 7'],
    [100, 'Solved'],
  ] as const) {
    backend.fromBoard(lampsBoard, boardFrame.dataAnswer(10004, stage), '5101')
    await expect(lamps).toHaveAccessibleName(`Oil lamps, ${words}`)
    await expect(lamps).toContainText(words)
  }
  // A game of another board keeps its own words; a board that has not answered yet is searching.
  backend.fromBoard(sunBoard, boardFrame.radioAnswer(304, '5102'), '5102')
  backend.fromBoard(sunBoard, boardFrame.dataAnswer(10007, 1), '5102')
  await expect(tile(page, 'Sun dial')).toHaveAccessibleName('Sun dial, 待激活')
  await expect(tile(page, 'Anubis gate')).toHaveAccessibleName('Anubis gate, Searching')

  // Relays: on and off in words; a click commands the board, whose report turns the words.
  const [fanBoard] = BOARDS[0]!
  backend.fromBoard(fanBoard, boardFrame.radioAnswer(301, '5101'), '5101')
  await page.getByRole('tab', { name: 'Relay' }).click()
  const fan = tile(page, 'Fan')
  const fog = tile(page, 'Fog machine')
  backend.fromBoard(fanBoard, boardFrame.peripheral(1, [255, 0, 255, 0, 0, 255]), '5101')
  await expect(fan).toHaveAccessibleName('Fan, On')
  await expect(fog).toHaveAccessibleName('Fog machine, Off')
  await expect(fan).toContainText('On')
  const sends = backend.received.length
  await fan.click()
  await expect.poll(() => backend.received.slice(sends).filter((e) => e.invokeMethod === 'forwardData').length).toBeGreaterThan(0)
  backend.fromBoard(fanBoard, boardFrame.peripheral(1, [255, 0, 255, 0, 0, 0]), '5101')
  await expect(fan).toHaveAccessibleName('Fan, Off')
  await expect(fan).toContainText('Off')
  await expect(fog).toHaveAccessibleName('Fog machine, Off')
  expect(errors).toEqual([])
})
