import { expect, test, type Page } from '@playwright/test'
import { appendFileSync, readFileSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'

// Runs inside krv-pc (see ./run): the real page from its file, the real backend, and
// simulated boards whose --verbose logs tell what they received.
const lab = process.env.KORVANE_LAB_DIR ?? ''
const PC = '10.77.0.1:8701'
const B1 = '10.77.0.11:8701'
const B2 = '10.77.0.12:8701'
const B3 = '10.77.0.13:8701'
const FOREIGN = '10.77.0.14:8701'

test.skip(!lab, 'runs in the network lab only: console/e2e-lab/run')

function pageUrl(): string {
  const token = readFileSync(`${lab}/home/korvane-home/channel.token`, 'utf8').trim()
  return `${pathToFileURL(fileURLToPath(new URL('../dist-lab/index.html', import.meta.url))).href}?token=${token}`
}

/** A simulator's log lines (one per frame received `<-` or sent `->`). */
const boardLog = (board: string) => readFileSync(`${lab}/${board}.log`, 'utf8').split('\n')
const received = (board: string, kind: string) => boardLog(board).filter((line) => line.includes(`<- ${PC} ${kind} #`))
/** Tells a simulator what to do next (its standard input). */
const tell = (board: string, command: string) => appendFileSync(`${lab}/${board}.in`, `${command}\n`)

interface Shown {
  boards: { coreId: number; idLine?: boolean; url?: string }[][]
  themes: { [list: string]: { id: number; url?: string; currStage?: number; currDirx?: number; currNumx?: number }[] }[]
  commands: { messageId: number; type: number; url: string; state: string; resends: number }[]
  links: Record<string, { lastHeard: number; heartRoundTrip?: number }>
}

/** The console state as the page holds it, through its test hook. */
function shown(page: Page): Promise<Shown> {
  return page.evaluate(() => {
    const { store, commands } = (window as any).__korvane
    return JSON.parse(
      JSON.stringify({
        boards: store.themeList.map((theme: any) => theme.projectInfoArr.flatMap((p: any) => p.coreIdArr)),
        themes: store.themeList,
        commands: commands.commandList,
        links: commands.boardLinks,
      }),
    )
  })
}
const roomA = async (page: Page) => ((await shown(page)).boards[0] ?? []).map((b) => [b.coreId, b.idLine, b.url])
const ALL_ONLINE = [
  [258, true, B1],
  [259, true, B2],
  [260, true, B3],
]

async function openConsole(page: Page, errors: string[]) {
  page.on('pageerror', (error) => errors.push(error.message))
  await page.goto(pageUrl())
  await expect.poll(() => roomA(page), { timeout: 15_000 }).toEqual(ALL_ONLINE)
}

test('boards of two projects end to end', async ({ page, browser }) => {
  const errors: string[] = []

  await test.step('every board comes online with its address and gets its heartbeats', async () => {
    await openConsole(page, errors)
    const { themes } = await shown(page)
    expect(themes[0]!.gameList!.map((g) => g.url)).toEqual([B1, B2, B3])
    expect(themes[0]!.relayList!.map((r) => r.url)).toEqual([B1, B1, B3])
    // The boards' stages arrive by the data request, in every room: room B's own board and its
    // entry of board 258, room C's board.
    await expect.poll(async () => (await shown(page)).themes.map((t) => t.gameList!.map((g) => g.currStage))).toEqual([[3, 1, 5], [99, 3], [1]])
    await expect.poll(async () => (await shown(page)).themes[0]!.combList!.map((c) => c.currStage)).toEqual([2])
    await expect.poll(() => ['b1', 'b2', 'b3'].map((b) => received(b, 'heartbeat').length >= 2), { timeout: 10_000 }).toEqual([true, true, true])
    const { links } = await shown(page)
    for (const url of [B1, B2, B3]) expect(links[url]?.heartRoundTrip).toBeGreaterThanOrEqual(0)
  })

  await test.step('a relay command reaches its board and its state comes back into the entry', async () => {
    for (const state of [255, 0]) {
      const before = received('b1', 'unit-command').length
      await page.evaluate((state) => {
        const { store, supervisor } = (window as any).__korvane
        supervisor.sendRelay(store.themeList[0].relayList[1], state)
      }, state)
      await expect.poll(async () => (await shown(page)).themes[0]!.relayList!.map((r) => r.currStage)).toEqual([0, state, 0])
      // One command; a busy machine may resend it (the same frame) before its acknowledgement.
      const commands = [...new Set(received('b1', 'unit-command').slice(before))]
      expect(commands).toHaveLength(1)
      // Board 258, unit 1, two data bytes (port 2, the state), storage indices 255 and 1.
      expect(commands[0]).toContain(`00 00 01 02 01 02 02 ${state ? 'FF' : '00'} 02 FF 01`)
    }
    const { commands } = await shown(page)
    expect(commands.filter((c) => c.type === 0x0008).map((c) => c.state)).toEqual(['acknowledged', 'acknowledged'])
  })

  await test.step("another room's board is supervised too; a datagram no project of the shop opens is neither acknowledged nor applied", async () => {
    await expect.poll(async () => (await shown(page)).boards[1]!.map((b) => [b.coreId, b.idLine, b.url])).toEqual([[261, true, FOREIGN]])
    await expect.poll(() => received('b4', 'ack').length).toBeGreaterThan(0)
    const { themes, links } = await shown(page)
    expect(themes[1]!.gameList!.map((g) => [g.url, g.currStage])).toEqual([
      [FOREIGN, 99],
      [B1, 3],
    ])
    expect(links[FOREIGN]?.lastHeard).toBeGreaterThan(0)
    const acks = received('b4', 'ack').length
    // Random bytes, not encrypted: no key of the shop opens them.
    tell('b4', 'garbage 261 48')
    await expect.poll(() => boardLog('b4').some((l) => l.includes('garbage'))).toBe(true)
    await page.waitForTimeout(1_000)
    expect(received('b4', 'ack').length).toBe(acks)
  })

  await test.step('a re-initialise frame resets the theme, which is found again', async () => {
    const radios = ['b1', 'b2', 'b3'].map((b) => received(b, 'discovery').length)
    const requests = ['b1', 'b2', 'b3'].map((b) => received(b, 'data-request').length)
    // A state no board reports: only a reset and a new data request can replace it.
    await page.evaluate(() => ((window as any).__korvane.store.themeList[0].relayList[0].currStage = 77))
    tell('b3', 'reinit 260')
    await expect.poll(async () => (await shown(page)).themes[0]!.relayList![0]!.currStage).toBe(0)
    await expect.poll(() => roomA(page)).toEqual(ALL_ONLINE)
    expect(['b1', 'b2', 'b3'].map((b, i) => received(b, 'discovery').length > radios[i]!)).toEqual([true, true, true])
    expect(['b1', 'b2', 'b3'].map((b, i) => received(b, 'data-request').length > requests[i]!)).toEqual([true, true, true])
    expect(boardLog('b3').some((l) => l.includes(`-> ${PC} reinit`))).toBe(true)
  })

  await test.step('a board that stops acknowledging: ten resends, give-up, re-initialisation, discovery until it answers', async () => {
    tell('b2', 'ack 259 off')
    await expect
      .poll(async () => (await shown(page)).commands.some((c) => c.url === B2 && c.state === 'givenUp' && c.resends === 10), { timeout: 15_000 })
      .toBe(true)
    // The frame that gave up reached the board eleven times: sent once, resent ten times.
    const perId = new Map<string, number>()
    for (const line of received('b2', 'heartbeat')) {
      const id = /heartbeat #(\d+)/.exec(line)![1]!
      perId.set(id, (perId.get(id) ?? 0) + 1)
    }
    expect(Math.max(...perId.values())).toBe(11)

    // Unplugged now: once the queue gives up its frames, discovery runs and board 259 stays offline.
    tell('b2', 'silent 259 on')
    await expect.poll(() => roomA(page), { timeout: 20_000 }).toEqual([ALL_ONLINE[0], [259, false, ''], ALL_ONLINE[2]])
    const radios = received('b1', 'discovery').length
    await expect.poll(() => received('b1', 'discovery').length, { timeout: 12_000 }).toBeGreaterThan(radios)
    expect((await roomA(page))[1]).toEqual([259, false, ''])

    tell('b2', 'silent 259 off')
    tell('b2', 'ack 259 on')
    await expect.poll(() => roomA(page), { timeout: 15_000 }).toEqual(ALL_ONLINE)
  })

  await test.step('two consoles at once both see the boards', async () => {
    const second = await browser.newPage()
    await openConsole(second, errors)
    // The backend answers every console, so the first one has started afresh too.
    await expect.poll(() => roomA(page)).toEqual(ALL_ONLINE)
    await page.waitForTimeout(5_000)
    expect(await roomA(page)).toEqual(ALL_ONLINE)
    expect(await roomA(second)).toEqual(ALL_ONLINE)
    await second.close()
  })

  expect(errors).toEqual([])
})
