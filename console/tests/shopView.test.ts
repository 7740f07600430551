// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, type ComponentPublicInstance } from 'vue'
import type { CommandState } from '../src/stores/commands'
import type { Theme } from '../src/utils/tools'

// The shop-level views over a shop whose supervision state is set by hand: what the operator
// reads of it, and that choosing a room resets nothing.
const frames = { sent: 0 }
vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const MenuList = (await import('../src/components/MenuList.vue')).default
const StatusStrip = (await import('../src/components/StatusStrip.vue')).default
const ShopOverview = (await import('../src/components/ShopOverview.vue')).default
const { useStore } = await import('../src/stores/console')
const { useSupervisor } = await import('../src/stores/supervisor')
const { useCommands } = await import('../src/stores/commands')
const { useCalls } = await import('../src/stores/calls')

const A = '10.77.0.11:8701'
function room(name: string, projectId: string, boards: [number, string, boolean][], stages: number[] = []): Theme {
  return {
    themeName: name,
    projectInfoArr: [{ projectId, coreIdArr: boards.map(([coreId, serialNumber, idLine]) => ({ coreId, serialNumber, idLine, url: idLine ? A : '' })) }],
    gameList: stages.map((currStage, i) => ({ id: i + 1, systemId: i + 1, coreId: boards[0]![0], projectId, url: A, currStage, name: `G${i}` })),
    relayList: [{ id: 9, systemId: 9, coreId: boards[0]![0], projectId, url: A, currStage: 0, name: 'R' }],
    musicList: [],
    combList: [],
  }
}

function shop() {
  const store = useStore()
  const rooms = [
    room('Room A', '1001', [[258, 'B1', true], [259, 'B2', true]], [1, 7, 100, 100, 0]),
    room('Room B', '3003', [[261, 'B4', false]]),
    room('Room C', '4004', [[262, 'B5', false], [263, 'B6', false]]),
  ]
  store.setThemeList(rooms.map((r) => structuredClone(r)))
  const supervisor = useSupervisor()
  supervisor.attach(() => void frames.sent++)
  supervisor.initRadio()
  // Supervision starts by resetting the rooms: they get the fixture's state back.
  store.themeList.forEach((theme, index) => Object.assign(theme, rooms[index]))
  frames.sent = 0
  const [a, b, c] = store.themeList.map((theme) => supervisor.recordOf(theme))
  a!.view.boards = { '1001/258': 'online', '1001/259': 'online' }
  b!.view.boards = { '3003/261': 'offline' }
  // Room C is still being discovered: unknown is no alarm.
  c!.view.boards = { '4004/262': 'unknown', '4004/263': 'unknown' }
  return store
}

/** A mixin that notes the name of every component redrawn after its first draw. */
function notedRedraws() {
  const redrawn: string[] = []
  const noteRedraw = {
    updated(this: ComponentPublicInstance) {
      redrawn.push(this.$options.__name ?? '?')
    },
  }
  return { redrawn, noteRedraw }
}

beforeEach(() => {
  setActivePinia(createPinia())
  frames.sent = 0
  document.body.innerHTML = ''
})

describe('faults on every screen', () => {
  it('the alarm strip names each offline board with its room, and clears when it is back', async () => {
    const store = shop()
    const calls = useCalls()
    const strip = mount(StatusStrip)
    const named = async () => {
      calls.update()
      await nextTick()
      return strip.findAll('.what').map((b) => b.text())
    }
    expect(await named()).toEqual(['主板离线: B4 (Room B)'])
    expect(strip.get('[role=region]').attributes('aria-label')).toBe('呼叫')
    useSupervisor().recordOf(store.themeList[2])!.view.settled = true
    expect(await named()).toEqual(['主板离线: B4 (Room B)', '主板离线: B5 (Room C)', '主板离线: B6 (Room C)'])
    const b = useSupervisor().recordOf(store.themeList[1])!
    b.view.boards['3003/261'] = 'online'
    store.themeList[1]!.projectInfoArr[0]!.coreIdArr[0]!.idLine = true
    useSupervisor().recordOf(store.themeList[2])!.view.settled = false
    expect(await named()).toEqual([])
    expect(strip.find('[role=region]').exists()).toBe(false)
  })

  it("the menu counts each theme's offline boards; choosing a room shows it and resets nothing", async () => {
    const store = shop()
    const menu = mount(MenuList)
    expect(menu.findAll('.alarm-count').map((c) => c.attributes('aria-label'))).toEqual(['1 离线', 'Room B: 1 离线'])
    const buttons = () => menu.findAll('button.theme')
    expect(buttons().map((b) => [b.text(), b.attributes('aria-current')])).toEqual([
      ['店铺总览', 'true'],
      ['Room A', 'false'],
      ['Room B', 'false'],
      ['Room C', 'false'],
    ])
    await buttons()[2]!.trigger('click')
    expect([store.currTheme, store.showOverview, frames.sent]).toEqual([1, false, 0])
    expect(store.themeList[0]!.gameList.map((g) => g.currStage)).toEqual([1, 7, 100, 100, 0])
    expect(buttons().map((b) => b.attributes('aria-current'))).toEqual(['false', 'false', 'true', 'false'])
    await buttons()[0]!.trigger('click')
    expect(store.showOverview).toBe(true)
  })
})

describe('the menu and the journal', () => {
  it("shows a room's clock on its row while its game is on, and is not redrawn by the room's other events", async () => {
    const store = useStore()
    const config = (name: string) => JSON.stringify({ themeName: name, projectInfoArr: [], gameList: [], relayList: [], musicList: [], combList: [] })
    store.parseUIConfig({ shopInfo: { id: 5 }, shopGroupsInfo: [70, 71, 72].map((id) => ({ id, pcConfig: null, defaultPcConfig: config(`Room ${id}`) })) })
    const { useJournal } = await import('../src/stores/journal')
    const { roomKey } = await import('../src/utils/journal/rooms')
    const journal = useJournal()
    const { redrawn, noteRedraw } = notedRedraws()
    const menu = mount(MenuList, { global: { mixins: [noteRedraw] } })
    const key = roomKey(store.themeList[1])
    const clocks = () => menu.findAll('.theme-row').map((row) => row.find('.row-clock').exists())
    expect(clocks()).toEqual([false, false, false])
    journal.add({ ts: Date.now(), theme: key, kind: 'stage', id: 1, to: 2 })
    journal.add({ ts: Date.now(), theme: key, kind: 'command', id: 1, outcome: 'acknowledged' })
    await nextTick()
    expect(redrawn).toEqual([])
    journal.add({ ts: Date.now(), theme: key, kind: 'clock', op: 'start', gameLength: 3_600_000 })
    await nextTick()
    expect(clocks()).toEqual([false, true, false])
    menu.unmount()
  })
})

describe('shop overview', () => {
  it('one card per theme: boards online of all, games by state, commands waiting or failed; a card opens its room', async () => {
    const store = shop()
    const relay = store.themeList[0]!.relayList[0]!
    const game = store.themeList[0]!.gameList[1]!
    const command = (state: CommandState) => ({ messageId: 1, type: 8, url: A, projectId: '1001', state, resends: 0, sentAt: 0 })
    useCommands().addCommand(command('resent'), relay)
    useCommands().addCommand(command('givenUp'), game)
    const overview = mount(ShopOverview)
    const cards = overview.findAll('button.card')
    expect(cards.map((c) => [c.get('.name').text(), c.get('.boards .count').text(), c.get('.boards .unit').text(), c.attributes('data-alarm')])).toEqual([
      ['Room A', '2/2', '主板在线', 'false'],
      ['Room B', '0/1', '1 离线', 'true'],
      ['Room C', '0/2', '主板在线', 'false'],
    ])
    expect(cards[0]!.findAll('.game .count').map((c) => c.text())).toEqual(['1', '1', '2'])
    expect(cards[0]!.get('.commands').text()).toBe('1 指令等待 · 1 指令失败')
    expect(cards[0]!.attributes('aria-label')).toBe('Room A, 2/2, 主板在线, 60:00, 1 待开始, 1 进行中, 2 已通关, 1 指令等待 · 1 指令失败, 尚无通讯')
    // What the alarm's marks tell the eye is told in words after the card's own.
    expect(cards[1]!.attributes('aria-label')).toMatch(/, 尚无通讯, 主板在线 0\/1, 1 离线$/)
    // The name holds the card's words as they stand, as a screen reader user hears them
    // and as a voice command names them (marks and punctuation aside).
    const words = (text: string) => text.replace(/[\p{P}\p{S}]/gu, ' ').replace(/\s+/g, ' ').trim()
    for (const card of cards) expect(words(card.attributes('aria-label')!)).toContain(words(card.text()))
    await cards[1]!.trigger('click')
    expect([store.currTheme, store.showOverview, frames.sent]).toEqual([1, false, 0])
    overview.unmount()
  })

  it("a second's clock tick and calls looked at again redraw only the last-heard words, and the card's name with them", async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['setInterval', 'clearInterval', 'Date'] })
    try {
      shop()
      useCommands().noteHeard(A, Date.now())
      // A board of Room B is offline: a call.
      const calls = useCalls()
      calls.update()
      const { redrawn, noteRedraw } = notedRedraws()
      const overview = mount(ShopOverview, { global: { mixins: [noteRedraw] } })
      const card = overview.findAll('button.card').find((card) => card.get('.name').text() === 'Room A')!
      // The name's last words are the last-heard ones.
      const heard = () => [card.get('.heard').text(), card.attributes('aria-label')!.split(', ').at(-1)]
      expect(heard()).toEqual(['最近通讯 刚刚', '最近通讯 刚刚'])
      const called = overview.findAll('button.card.called').length
      expect(called).toBeGreaterThan(0)
      // Heard within a heartbeat period the words stand still; past it they count the seconds.
      vi.advanceTimersByTime(4000)
      await nextTick()
      expect(redrawn).toEqual([])
      vi.advanceTimersByTime(2000)
      calls.update()
      await nextTick()
      expect(heard()).toEqual(['最近通讯 6 秒前', '最近通讯 6 秒前'])
      expect(overview.findAll('button.card.called')).toHaveLength(called)
      // Rooms B and C were never heard: their words stay, and no card is redrawn whole.
      expect(new Set(redrawn)).toEqual(new Set(['LastHeard']))
      overview.unmount()
    } finally {
      vi.useRealTimers()
    }
  })
})
