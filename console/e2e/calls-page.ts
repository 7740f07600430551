// The console as the calls' browser tests open it: the offline edition's build, the demo shop,
// boards and a backend (journal included) stood in by the page's WebSocket route, in English at
// 1280 x 720. The page's tones are counted: every oscillator started, by its wave.
import type { Page } from '@playwright/test'
import { boardFrame, fakeBackend, storedShop, type FakeBackend } from './fake-boards'
import { BOARDS, demoShop, offlinePage } from './screen-tour'

/** Every board of the demo shop, the silent ones of the screenshots included. */
export const SHOP_BOARDS: [string, number, string][] = [
  ...BOARDS,
  ['10.77.0.23:8701', 303, '5101'],
  ['10.77.0.41:8701', 401, '6201'],
  ['10.77.0.51:8701', 501, '7301'],
]
export const LAB_BOARD = '10.77.0.51:8701'

declare global {
  interface Window {
    /** the wave of every tone started, in order */
    tonesStarted?: string[]
  }
}

/**
 * Opens the console. With `silent`, every board of the shop answers but those, so nothing calls
 * until a test makes it; without, the screenshots' boards only, not yet discovered. With
 * `clockAt`, the page's clock starts at that time (and the backend's with it), for a test that
 * must not meet the mute's morning.
 */
export async function openShop(page: Page, { silent, clockAt }: { silent?: string[]; clockAt?: number } = {}): Promise<FakeBackend> {
  const offset = clockAt === undefined ? 0 : clockAt - Date.now()
  if (clockAt !== undefined) await page.clock.install({ time: clockAt })
  await page.addInitScript(() => {
    localStorage.setItem('language', 'en')
    window.tonesStarted = []
    const create = AudioContext.prototype.createOscillator
    AudioContext.prototype.createOscillator = function (this: AudioContext) {
      const oscillator = create.call(this)
      const start = oscillator.start.bind(oscillator)
      oscillator.start = (when?: number) => {
        window.tonesStarted!.push(oscillator.type)
        start(when)
      }
      return oscillator
    }
  })
  await page.setViewportSize({ width: 1280, height: 720 })
  const boards = silent ? SHOP_BOARDS.filter(([address]) => !silent.includes(address)) : BOARDS
  const backend = await fakeBackend(page, storedShop(demoShop), Object.fromEntries(boards.map(([address, , project]) => [address, project])), undefined, () => Date.now() + offset)
  await page.goto(`${offlinePage}?token=0123456789abcdef0123456789abcdef`)
  await page.getByRole('tab').first().waitFor()
  if (silent) announce(backend, boards)
  return backend
}

/** The boards answer discovery. */
export function announce(backend: FakeBackend, boards: [string, number, string][]) {
  for (const [address, coreId, project] of boards) backend.fromBoard(address, boardFrame.radioAnswer(coreId, project), project)
}

/** The tones the page has started: 'square' a fault's, 'sine' a time call's. */
export const tonesStarted = (page: Page) => page.evaluate(() => window.tonesStarted ?? [])

/** The rooms' cards on the overview, in their order. */
export const cardOrder = (page: Page) =>
  page
    .getByRole('region', { name: 'Shop overview' })
    .getByRole('group')
    .evaluateAll((groups) => groups.map((group) => group.getAttribute('aria-label')))

export const appended = (backend: FakeBackend, kind: string) =>
  backend.received.filter((e) => e.invokeMethod === 'appendJournal' && (e.value as { kind?: string }).kind === kind).map((e) => e.value as { data?: Record<string, unknown> })
