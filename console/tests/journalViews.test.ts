// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import RoomClock from '../src/components/RoomClock.vue'
import TimelineList from '../src/components/TimelineList.vue'
import { useJournal } from '../src/stores/journal'
import { useJournalChannel } from '../src/stores/journalChannel'
import { notify } from '../src/utils/notify'
import type { JournalEvent } from '../src/utils/journal/types'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const T0 = 1_765_800_000_000
let sent: [string, Record<string, unknown>][]
beforeEach(() => {
  setActivePinia(createPinia())
  vi.mocked(notify).mockClear()
  vi.useFakeTimers({ now: T0 })
  sent = []
  useJournalChannel().setSender((action, value) => (sent.push([action, value]), true))
})

const names = (wrapper: ReturnType<typeof mount>) => wrapper.findAll('button').map((b) => b.text())

describe('room clock', () => {
  it('its buttons follow the clock, and a click appends the event that moves it', async () => {
    const journal = useJournal()
    const wrapper = mount(RoomClock, { props: { theme: '7' } })
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('计时 60:00 未开始')
    expect(names(wrapper)).toEqual(['▶开始'])
    await wrapper.get('button').trigger('click')
    // Nothing moves until the journal answers.
    expect(sent).toEqual([['appendJournal', { theme: '7', kind: 'clock', data: { op: 'start', gameLength: 3_600_000 }, request: expect.any(String) }]])
    expect(journal.clockOf('7').phase).toBe('idle')
    journal.add({ ts: T0, theme: '7', kind: 'clock', op: 'start', gameLength: 60_000 })
    vi.advanceTimersByTime(30_000)
    await nextTick()
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('计时 0:30 进行中')
    expect(names(wrapper)).toEqual(['❚❚暂停', '−1′减一分钟', '+1′加一分钟', '↺重置', '✔通关', '✖未通关', '发送提示', '清除提示', '撤销'])
    vi.advanceTimersByTime(45_000)
    await nextTick()
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('计时 +0:15 超时')
    expect(wrapper.classes()).toContain('overtime')
  })

  it('通关 stops the clock and keeps the time played; 继续 takes it back; 重置 of a game on asks first', async () => {
    vi.setSystemTime(T0)
    const journal = useJournal()
    const wrapper = mount(RoomClock, { props: { theme: '7' }, attachTo: document.body })
    journal.add({ ts: T0, theme: '7', kind: 'clock', op: 'start', gameLength: 3_600_000 })
    // 47:13 played: the clock jumps there, then one tick draws it (2833 ticks took 5 s under load).
    vi.setSystemTime(T0 + 2_832_000)
    vi.advanceTimersByTime(1_000)
    await nextTick()
    const button = (name: string) => wrapper.findAll('button').find((b) => b.text() === name)!
    await button('↺重置').trigger('click')
    // Asked, not sent: 取消 leaves the game running.
    expect(sent).toEqual([])
    const alert = document.body.querySelector('[role=alertdialog]')!
    expect(alert.getAttribute('aria-label')).toBe('游戏进行中,确定重置计时?')
    ;[...alert.querySelectorAll('button')].find((b) => b.textContent?.trim() === '取消')!.click()
    await nextTick()
    expect(sent).toEqual([])
    await button('✔通关').trigger('click')
    expect(sent.map(([, v]) => v.data)).toEqual([{ op: 'escape' }])
    journal.add({ ts: T0 + 2_833_000, theme: '7', kind: 'clock', op: 'escape' })
    await nextTick()
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('计时 12:47 通关 47:13')
    vi.advanceTimersByTime(2_000)
    await nextTick()
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('计时 12:47 通关 47:13')
    expect(names(wrapper)).toEqual(['▶继续', '↺重置'])
    journal.add({ ts: T0 + 2_840_000, theme: '7', kind: 'clock', op: 'resume' })
    await nextTick()
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('计时 12:45 进行中')
    wrapper.unmount()
  })

  it('a click the backend refuses says so, naming why; the clock stays', async () => {
    const journal = useJournal()
    const wrapper = mount(RoomClock, { props: { theme: '7' } })
    await wrapper.get('button').trigger('click')
    useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: false, error: 'notStored', message: 'disk', request: sent[0]![1].request } })
    expect(vi.mocked(notify).mock.calls).toEqual([['error', 'journal.refused', { body: '磁盘未能保存' }]])
    expect(journal.clockOf('7').phase).toBe('idle')
  })

  it('small on a card or a menu row: the time without buttons', () => {
    const wrapper = mount(RoomClock, { props: { theme: '7', size: 'row', name: 'Room A' } })
    expect(wrapper.findAll('button')).toHaveLength(0)
    expect(wrapper.get('[role=timer]').attributes('aria-label')).toBe('Room A 计时 60:00 未开始')
  })
})

describe('timeline', () => {
  const day = (n: number): JournalEvent[] =>
    Array.from({ length: n }, (_, i) => ({ ts: T0 - (n - i) * 1000, theme: i % 2 ? '7' : '8', kind: i % 3 ? 'stage' : 'command', id: i, list: i % 3 ? 'gameList' : 'relayList', value: 255, name: `E${i}`, from: 1, to: 3, outcome: i % 6 === 0 ? 'failed' : 'acknowledged' }))

  it('draws only the rows in view, newest first, of a long day', async () => {
    useJournal().addRead(day(50_000))
    const wrapper = mount(TimelineList, { props: {} })
    await nextTick()
    const rows = wrapper.findAll('[role=listitem]')
    expect(rows.length).toBeGreaterThan(0)
    expect(rows.length).toBeLessThan(60)
    expect(rows[0]!.text()).toContain('E49999')
    expect(wrapper.get('.count').text()).toBe('50000')
  })

  it('filters by kind and by room; a failed command says so', async () => {
    useJournal().addRead(day(12))
    const wrapper = mount(TimelineList, { props: { theme: '8' } })
    await nextTick()
    expect(wrapper.findAll('[role=listitem]').map((r) => r.find('.what').text())).toEqual([
      'E10: 1 → 3',
      'E8: 1 → 3',
      '✖ 指令 E6: 开,重发十次后失败',
      'E4: 1 → 3',
      'E2: 1 → 3',
      '✖ 指令 E0: 开,重发十次后失败',
    ])
    const stageFilter = wrapper.findAll('button').find((b) => b.text().includes('状态'))!
    await stageFilter.trigger('click')
    expect(stageFilter.attributes('aria-pressed')).toBe('false')
    expect(wrapper.findAll('[role=listitem]').map((r) => r.find('.what').text())).toEqual(['✖ 指令 E6: 开,重发十次后失败', '✖ 指令 E0: 开,重发十次后失败'])
  })

  it('follows events as they come, at the end and before the newest, filtered or not', async () => {
    const journal = useJournal()
    journal.addRead(day(6))
    const wrapper = mount(TimelineList, { props: {} })
    await nextTick()
    const shown = () => wrapper.findAll('[role=listitem] .what').map((r) => r.text().replace('✖ ', ''))
    journal.add({ ts: T0 + 5_000, theme: '7', kind: 'stage', name: 'New', from: 1, to: 2 })
    // Read late: an event older than the newest goes into its place.
    journal.add({ ts: T0 - 1_500, theme: '8', kind: 'stage', name: 'Late', from: 2, to: 3 })
    await nextTick()
    expect(shown().slice(0, 3)).toEqual(['New: 1 → 2', 'E5: 1 → 3', 'Late: 2 → 3'])
    expect(wrapper.get('.count').text()).toBe('8')
    const commandFilter = wrapper.findAll('button').find((b) => b.text().includes('指令'))!
    await commandFilter.trigger('click')
    journal.add({ ts: T0 + 6_000, theme: '8', kind: 'command', name: 'Cmd', list: 'relayList', value: 0, outcome: 'acknowledged' })
    journal.add({ ts: T0 + 7_000, theme: '8', kind: 'stage', name: 'Last', from: 3, to: 4 })
    await nextTick()
    expect(shown()).toEqual(['Last: 3 → 4', 'New: 1 → 2', 'E5: 1 → 3', 'Late: 2 → 3', 'E4: 1 → 3', 'E2: 1 → 3', 'E1: 1 → 3'])
  })
})
