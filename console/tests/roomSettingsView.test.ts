// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import RoomSettings from '../src/components/RoomSettings.vue'
import { useStore } from '../src/store'
import { useRoomSettings } from '../src/stores/roomSettings'
import { DEFAULT_ROOM } from '../src/utils/roomSettings/shape'
import { parseUIConfig } from '../src/utils/tools'
import { holdRooms } from './rooms-held'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const RESULTS = [
  { stage: 1, label: 'Waiting' },
  { stage: 3, label: 'Hint' },
  { stage: 100, label: 'Solved' },
]
const theme = JSON.stringify({
  themeName: 'Room A',
  projectInfoArr: [{ projectId: '1001', coreIdArr: [{ coreId: 258, serialNumber: 'SN258' }] }],
  gameList: [{ id: 1, systemId: 1, projectId: '1001', coreId: 258, name: 'Lock', finishResult: RESULTS }],
  relayList: [],
  musicList: [],
  combList: [],
})

let sent: [string, Record<string, unknown>][]
beforeEach(() => {
  setActivePinia(createPinia())
  sent = []
  parseUIConfig({ shopInfo: { id: 5 }, shopGroupsInfo: [{ id: 70, pcConfig: null, defaultPcConfig: theme }] })
  useRoomSettings().setSender((action, value) => (sent.push([action, value]), true))
  holdRooms('5', { '70': { gameLength: 45 * 60_000, hintBudget: 4 } })
})

describe('room settings in configuration mode', () => {
  it('shows the stored settings under their labels and saves what was edited, whole', async () => {
    const wrapper = mount(RoomSettings, { props: { theme: useStore().themeList[0]! } })
    const field = (label: string) => wrapper.findAll('label').find((l) => l.find('span').exists() && l.get('span').text() === label)!
    expect((field('提示次数上限').get('input').element as HTMLInputElement).value).toBe('4')
    expect((field('游戏时长(分钟)').get('input').element as HTMLInputElement).value).toBe('45')

    await field('提示次数上限').get('input').setValue(6)
    await wrapper.findAll('button').find((b) => b.text() === '添加提示')!.trigger('click')
    await field('提示内容').get('textarea').setValue('看看桌子下面')
    await field('所属游戏').get('select').setValue('1')
    await field('通关游戏').get('select').setValue('1')
    await field('显示屏语言').get('select').setValue('en')
    await wrapper.findAll('button').find((b) => b.text() === '保存房间设置')!.trigger('click')
    expect(sent.at(-1)).toEqual([
      'saveRoomSettings',
      {
        shop: '5',
        request: expect.any(String),
        rooms: { '70': { ...DEFAULT_ROOM, gameLength: 45 * 60_000, hintBudget: 6, preparedHints: [{ game: '1', text: '看看桌子下面' }], finalEntry: '1', language: 'en' } },
      },
    ])
  })

  it('a budget the backend would refuse cannot be saved', async () => {
    const wrapper = mount(RoomSettings, { props: { theme: useStore().themeList[0]! } })
    const budget = wrapper.findAll('label').find((l) => l.text().startsWith('提示次数上限'))!.get('input')
    await budget.setValue(100)
    const save = wrapper.findAll('button').find((b) => b.text() === '保存房间设置')!
    expect(save.attributes('disabled')).toBeDefined()
    await save.trigger('click')
    expect(sent.map(([action]) => action)).not.toContain('saveRoomSettings')
    expect(budget.attributes('aria-invalid')).toBe('true')
  })
})
