import { expect, test, type Page } from '@playwright/test'
import { boardFrame } from './fake-boards'
import { BOARDS, openDemo } from './screen-tour'

// Hints and the end of a game on the offline edition's product build, as the game master
// works them: the tomb's settings (a budget of two, three prepared hints, the star map as its
// final game) come from the backend stand-in, which also keeps the journal.
test.setTimeout(150_000)

const ROOM = "Pharaoh's Tomb"

async function openTomb(page: Page) {
  const backend = await openDemo(page, 'zh', 1280, 720)
  await page.getByRole('button', { name: new RegExp(`^${ROOM},`) }).click()
  const bar = page.getByRole('region', { name: '计时' })
  await bar.getByRole('button', { name: '开始' }).click()
  await expect(bar.getByRole('timer')).toHaveAccessibleName(/进行中$/)
  return { backend, bar }
}

// The newest hint or clock event: the calls and the boards journal their own events (a board
// offline) meanwhile, whenever the page's timers come round.
const lastEvent = (backend: Awaited<ReturnType<typeof openDemo>>) => backend.journal.filter((event) => event.kind === 'hint' || event.kind === 'clock').at(-1)

test('hints from the clock bar: a prepared one and a typed one, the count on bar and card, the budget asked, clear and undo', async ({ page }) => {
  const { backend, bar } = await openTomb(page)
  await expect(bar.getByText('提示 0/2')).toBeVisible()

  await bar.getByRole('button', { name: '发送提示' }).click()
  const dialog = page.getByRole('dialog', { name: `发送提示: ${ROOM}` })
  await expect(dialog).toBeVisible()
  // The solved sarcophagus's hint comes last.
  const prepared = dialog.getByRole('group', { name: '预设提示' }).getByRole('button')
  await expect(prepared).toHaveText([/^Scarab wall:\s*Count the beetles/, /^整个房间:\s*Everything/, /^Sarcophagus \(已解\):\s*The lid/])
  await prepared.first().click()
  await expect(dialog.getByRole('textbox', { name: '提示内容' })).toHaveValue('Count the beetles facing the door.')
  await dialog.getByRole('button', { name: '发送', exact: true }).click()
  await expect(dialog).toBeHidden()
  await expect(bar.getByText('提示 1/2')).toBeVisible()
  expect(lastEvent(backend)).toMatchObject({ theme: '71', kind: 'hint', data: { op: 'send', text: 'Count the beetles facing the door.', prepared: 1 } })

  await bar.getByRole('button', { name: '发送提示' }).click()
  await dialog.getByRole('textbox', { name: '提示内容' }).fill('Try the oil lamps in order.')
  await dialog.getByRole('button', { name: '发送', exact: true }).click()
  await expect(bar.getByText('提示 2/2')).toBeVisible()
  expect(lastEvent(backend)?.data).toEqual({ op: 'send', text: 'Try the oil lamps in order.' })

  // Past the budget: asked first; 取消 sends nothing.
  await bar.getByRole('button', { name: '发送提示' }).click()
  await dialog.getByRole('textbox', { name: '提示内容' }).fill('The vault opens with the sun.')
  await dialog.getByRole('button', { name: '发送', exact: true }).click()
  const ask = page.getByRole('alertdialog', { name: '提示已达上限(2/2),仍要发送?' })
  await expect(ask).toBeVisible()
  await ask.getByRole('button', { name: '取消' }).click()
  await expect(ask).toBeHidden()
  expect(backend.journal.filter((e) => e.kind === 'hint')).toHaveLength(2)
  await dialog.getByRole('button', { name: '发送', exact: true }).click()
  await ask.getByRole('button', { name: '确定' }).click()
  await expect(dialog).toBeHidden()
  await expect(bar.getByText('提示 3/2')).toBeVisible()

  await bar.getByRole('button', { name: '清除提示' }).click()
  await expect(bar.getByRole('button', { name: '清除提示' })).toBeDisabled()
  expect(lastEvent(backend)?.data).toEqual({ op: 'clear' })
  await bar.getByRole('button', { name: '撤销' }).click()
  await expect(bar.getByText('提示 2/2')).toBeVisible()
  expect(lastEvent(backend)?.data).toEqual({ op: 'undo' })
  // The one before is current again: it can be cleared.
  await expect(bar.getByRole('button', { name: '清除提示' })).toBeEnabled()

  // The overview's card: its count, and 发送提示 beside the card's own button.
  await page.getByRole('button', { name: '店铺总览' }).click()
  const card = page.getByRole('group', { name: ROOM, exact: true })
  await expect(card.getByText('提示 2/2')).toBeVisible()
  await card.getByRole('button', { name: '发送提示' }).click()
  await expect(dialog).toBeVisible()
  await dialog.getByRole('button', { name: '取消' }).click()
  await expect(dialog).toBeHidden()
})

test('通关 freezes the clock and 继续 takes it back; the final game solved ends it with no click; 重置 asks; sessions show how it ended', async ({ page }) => {
  const { backend, bar } = await openTomb(page)
  const timer = bar.getByRole('timer')

  await bar.getByRole('button', { name: '通关', exact: true }).click()
  await expect(timer).toHaveAccessibleName(/通关 0:\d\d$/)
  const frozen = await timer.textContent()
  await page.waitForTimeout(2000)
  expect(await timer.textContent()).toBe(frozen)
  await bar.getByRole('button', { name: '继续' }).click()
  await expect(timer).toHaveAccessibleName(/进行中$/)

  // The star map's board reports it solved: the game ends by itself.
  const [address, , project] = BOARDS[1]!
  backend.fromBoard(address, boardFrame.dataAnswer(10003, 100), project)
  await expect(timer).toHaveAccessibleName(/通关 0:\d\d$/)
  expect(backend.journal.filter((e) => e.kind === 'clock').map((e) => e.data?.op)).toEqual(['start', 'escape', 'resume', 'escape'])

  // 重置 asks only while the game is on: after the end it resets at once.
  await bar.getByRole('button', { name: '继续' }).click()
  await expect(timer).toHaveAccessibleName(/进行中$/)
  await bar.getByRole('button', { name: '重置' }).click()
  const ask = page.getByRole('alertdialog', { name: '游戏进行中,确定重置计时?' })
  await ask.getByRole('button', { name: '取消' }).click()
  await expect(ask).toBeHidden()
  await expect(timer).toHaveAccessibleName(/进行中$/)
  await bar.getByRole('button', { name: '未通关' }).click()
  await expect(timer).toHaveAccessibleName(/未通关$/)
  await bar.getByRole('button', { name: '重置' }).click()
  await expect(timer).toHaveAccessibleName(/未开始$/)

  // A second game, escaped.
  await bar.getByRole('button', { name: '开始' }).click()
  await bar.getByRole('button', { name: '通关', exact: true }).click()
  await bar.getByRole('button', { name: '重置' }).click()
  await expect(timer).toHaveAccessibleName(/未开始$/)

  await page.getByRole('tab', { name: '记录' }).click()
  const sessions = page.getByRole('region', { name: '场次' })
  await expect(sessions.getByText('近30天通关率: 50% (2)')).toBeVisible()
  const rows = sessions.getByRole('row')
  // Newest first: started, length, result, escape time.
  await expect(rows.nth(1).getByRole('cell').nth(2)).toHaveText('通关')
  await expect(rows.nth(1).getByRole('cell').nth(3)).toHaveText(/^0:\d\d$/)
  await expect(rows.nth(2).getByRole('cell').nth(2)).toHaveText('未通关')
  await expect(rows.nth(2).getByRole('cell').nth(3)).toHaveText('–')
})
