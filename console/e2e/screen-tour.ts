// Every screen of the console, reached as an operator reaches it (clicks and hovers found by
// role and visible name), on the offline edition's product build with the demo shop and
// fixed board states. The screenshots and the accessibility pass take the same tour.
import { expect, type Page } from '@playwright/test'
import { readFileSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'
import en from '../src/i18n/langs/en'
import zh from '../src/i18n/langs/zh'
import { transitionsEnded } from './axe'
import { boardFrame, fakeBackend, storedShop, type FakeBackend, type StoredRooms } from './fake-boards'

export type Lang = 'zh' | 'en'
export const TEXTS = { zh, en } as const

export const demoShop = JSON.parse(readFileSync(fileURLToPath(new URL('../screenshots/demo-shop.json', import.meta.url)), 'utf8'))
export const offlinePage = pathToFileURL(fileURLToPath(new URL('../dist-offline/index.html', import.meta.url))).href

// Board 303 stays silent: its tiles and its cell show the offline look.
export const BOARDS: [string, number, string][] = [
  ['10.77.0.21:8701', 301, '5101'],
  ['10.77.0.22:8701', 302, '5101'],
  ['10.77.0.24:8701', 304, '5102'],
  ['10.77.0.25:8701', 305, '5102'],
]
// entry, stage, index in BOARDS of its board
const STAGES: [number, number, number][] = [
  [10001, 100, 0],
  [10002, 2, 0],
  [10003, 1, 1],
  [10004, 90, 1],
  [10007, 2, 2],
  [10008, 1, 2],
  [10009, 100, 2],
  [10010, 1, 3],
  [10011, 80, 3],
  [401, 1, 3],
  [402, 1, 3],
  [403, 100, 3],
  [404, 1, 3],
]

/** The boards answer discovery and report their states, as after a start. */
export function announceBoards(backend: FakeBackend) {
  for (const [address, coreId, project] of BOARDS) backend.fromBoard(address, boardFrame.radioAnswer(coreId, project), project)
  for (const [entryId, stage, board] of STAGES) {
    const [address, , project] = BOARDS[board]!
    backend.fromBoard(address, boardFrame.dataAnswer(entryId, stage), project)
  }
  backend.fromBoard(BOARDS[0]![0], boardFrame.peripheral(1, [255, 0, 255, 0, 0, 255]), '5101')
  backend.fromBoard(BOARDS[1]![0], boardFrame.peripheral(2, [162, 1, 2]), '5101')
}

// The tomb's settings: two hints a game, prepared ones for a solved and an unsolved game, and
// the star map (entry 10003, on the second board) as the game that ends the room.
export const DEMO_ROOMS: StoredRooms = {
  '71': {
    hintBudget: 2,
    preparedHints: [
      { game: '10001', text: 'The lid slides to the left.' },
      { game: '10002', text: 'Count the beetles facing the door.' },
      { game: '', text: 'Everything you need is in this room.' },
    ],
    finalEntry: '10003',
  },
}

/** The console with the demo shop stored, its boards online, at a window size and language. */
export async function openDemo(page: Page, lang: Lang, width: number, height: number): Promise<FakeBackend> {
  await page.setViewportSize({ width, height })
  await page.addInitScript((l) => localStorage.setItem('language', l), lang)
  const backend = await fakeBackend(page, storedShop(demoShop), Object.fromEntries(BOARDS.map(([address, , project]) => [address, project])), DEMO_ROOMS)
  await page.goto(`${offlinePage}?token=0123456789abcdef0123456789abcdef`)
  await page.getByRole('tab').first().waitFor()
  announceBoards(backend)
  // Heartbeats answered: the panel shows round trips.
  await expect.poll(() => BOARDS.filter(([address]) => !backend.heartbeatsAnswered.has(address))).toEqual([])
  return backend
}

/** A tile by its entry's name: its accessible name goes on with its state in words. */
export const tile = (page: Page, name: string) => page.getByRole('button', { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}, `) })

export const SCREENS = [
  'overview',
  'games',
  'relays',
  'audio',
  'combinations',
  'system',
  'run-state-dialog',
  'command-pending',
  'command-failed',
  'hint-dialog',
  'hint-count',
  'hint-count-overview',
  'escaped',
  'failed',
  'sessions-results',
  'configuration-mode',
  'rename-dialog',
  'confirmation-box',
  'configuration-saved',
  'system-configuration-mode',
  'language-switch',
] as const
export type Screen = (typeof SCREENS)[number]

/** Goes through every screen in `SCREENS` order and lets `visit` look at each. */
export async function tour(page: Page, backend: FakeBackend, lang: Lang, visit: (screen: Screen) => Promise<void>) {
  const x = TEXTS[lang]
  const tab = (name: string) => page.getByRole('tab', { name, exact: true }).click()
  const tabs: [string, Screen][] = [
    [x.tabList.game, 'games'],
    [x.tabList.relay, 'relays'],
    [x.tabList.audio, 'audio'],
    [x.tabList.combine, 'combinations'],
    [x.tabList.setting, 'system'],
  ]
  // The shop overview is what the console opens on.
  await expect(page.getByRole('region').first()).toBeVisible()
  await visit('overview')
  for (const [name, screen] of tabs) {
    await tab(name)
    await visit(screen)
  }

  await tab(x.tabList.game)
  await tile(page, 'Oil lamps').click()
  const runState = page.getByRole('dialog', { name: 'Oil lamps' })
  await expect(runState).toBeVisible()
  await visit('run-state-dialog')
  await runState.getByRole('button', { name: x.customBtn.quit }).click()
  await expect(runState).toBeHidden()

  // A command its board never acknowledges: pending, then failed when the resends give up.
  const [fanBoard] = BOARDS[0]!
  backend.mute(fanBoard, true)
  await tab(x.tabList.relay)
  const fan = tile(page, 'Fan')
  await fan.click()
  await expect(fan).toHaveAttribute('data-mark', 'pending')
  await visit('command-pending')
  await expect(fan).toHaveAttribute('data-mark', 'failed', { timeout: 15_000 })
  backend.mute(fanBoard, false)
  announceBoards(backend)
  await expect(fan).toBeEnabled()
  await transitionsEnded(page)
  await visit('command-failed')

  // A game with a hint sent, escaped; then one not escaped; and the room's sessions.
  await tab(x.tabList.game)
  const bar = page.getByRole('region', { name: x.journal.clock })
  const timer = bar.getByRole('timer')
  await bar.getByRole('button', { name: x.journal.start }).click()
  await bar.getByRole('button', { name: x.journal.sendHint }).click()
  const hintDialog = page.getByRole('dialog', { name: `${x.journal.sendHint}: Pharaoh's Tomb` })
  await hintDialog.getByRole('group', { name: x.journal.preparedHints }).getByRole('button').first().click()
  await visit('hint-dialog')
  await hintDialog.getByRole('button', { name: x.journal.send, exact: true }).click()
  await expect(hintDialog).toBeHidden()
  await expect(bar.getByText(x.journal.hintCount.replace('{used}', '1').replace('{budget}', '2'))).toBeVisible()
  await visit('hint-count')
  await page.getByRole('button', { name: x.shopView.overview }).click()
  await visit('hint-count-overview')
  await page.getByRole('button', { name: /^Pharaoh's Tomb,/ }).click()
  await bar.getByRole('button', { name: x.journal.escape, exact: true }).click()
  await expect(timer).toHaveAccessibleName(new RegExp(`${x.journal.escape} \\d+:\\d\\d$`))
  await visit('escaped')
  await bar.getByRole('button', { name: x.journal.reset }).click()
  await bar.getByRole('button', { name: x.journal.start }).click()
  await bar.getByRole('button', { name: x.journal.fail, exact: true }).click()
  await expect(timer).toHaveAccessibleName(new RegExp(`${x.journal.fail}$`))
  await visit('failed')
  await bar.getByRole('button', { name: x.journal.reset }).click()
  await expect(timer).toHaveAccessibleName(new RegExp(`${x.journal.notStarted}$`))
  await tab(x.journal.tab)
  await expect(page.getByRole('region', { name: x.journal.sessions }).getByRole('row')).toHaveCount(3)
  await visit('sessions-results')

  await tab(x.tabList.setting)
  await page.getByRole('button', { name: x.system.setting, exact: true }).click()
  await tab(x.tabList.relay)
  await page.getByRole('button', { name: `${x.home.hidden} Fan` }).click()
  await expect(page.getByRole('status').filter({ hasText: x.screen.banner })).toBeVisible()
  await visit('configuration-mode')
  await page.getByRole('button', { name: `${x.home.write} Fog machine` }).click()
  const rename = page.getByRole('dialog', { name: x.dialogBox.title })
  await expect(rename).toBeVisible()
  await visit('rename-dialog')
  await rename.getByRole('button', { name: x.customBtn.quit }).click()
  await expect(rename).toBeHidden()

  await page.getByRole('button', { name: x.customBtn.save, exact: true }).click()
  const confirm = page.getByRole('alertdialog', { name: x.home.messageConfirm })
  await visit('confirmation-box')
  await confirm.getByRole('button', { name: x.customBtn.confirm }).click()
  await expect(confirm).toBeHidden()
  await expect(page.getByText(x.notify.home1, { exact: true })).toBeVisible()
  // Notices stand clear of Save and Quit, once they have slid in.
  await transitionsEnded(page)
  for (const name of [x.customBtn.save, x.customBtn.quit]) {
    const button = (await page.getByRole('button', { name, exact: true }).boundingBox())!
    for (const notice of await page.getByRole('alert').all()) expect(overlap((await notice.boundingBox())!, button), `a notice over ${name}`).toBe(false)
  }
  await visit('configuration-saved')

  await tab(x.tabList.setting)
  await visit('system-configuration-mode')

  // The list captured open: its 0.3 s growth has ended.
  await page.getByRole('button', { name: x.tabList.language }).hover()
  const drop = page.locator('.drop.open')
  await expect(drop).toHaveCSS('height', '75px')
  await visit('language-switch')
}

/** Whether two boxes on the page overlap. */
export function overlap(a: { x: number; y: number; width: number; height: number }, b: { x: number; y: number; width: number; height: number }) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
}
