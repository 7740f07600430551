// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import type { Entry, Theme } from '../src/utils/tools'

// The screens' rules, each component alone: the senders, the notices and the backend link are
// stood in, so the tests see what a click would command.
const sent = vi.hoisted(() => ({ game: [] as number[], relay: [] as number[], music: 0, actions: [] as string[] }))
vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))
vi.mock('../src/utils/webSocket', async (original) => ({
  ...(await original<object>()),
  websocketSendSer: (action: string) => (sent.actions.push(action), true),
  onLine: () => 0,
}))

const { notify } = await import('../src/utils/notify')
const ModuleTile = (await import('../src/components/ModuleTile.vue')).default
const ModuleBox = (await import('../src/components/ModuleBox.vue')).default
const DialogBox = (await import('../src/components/DialogBox.vue')).default
const SystemPanel = (await import('../src/components/SystemPanel.vue')).default
const { useStore } = await import('../src/stores/console')
const { useSupervisor } = await import('../src/stores/supervisor')
const { useCommands } = await import('../src/stores/commands')

beforeEach(() => {
  setActivePinia(createPinia())
  Object.assign(useSupervisor(), {
    sendGame: (_: Entry, stage: number) => void sent.game.push(stage),
    sendRelay: (_: Entry, stage: number) => void sent.relay.push(stage),
    sendMusic: () => void sent.music++,
  })
  sent.game = []
  sent.relay = []
  sent.music = 0
  sent.actions = []
  vi.mocked(notify).mockClear()
  document.body.innerHTML = ''
})

const ONLINE = '10.77.0.11:8701'
function entry(fields: Partial<Entry>): Entry {
  return reactive({ id: 1, coreId: 258, name: 'Vault', url: ONLINE, currStage: 0, ...fields }) as Entry
}

describe('tile looks and clicks', () => {
  const track = { musicObj: { dirx: 1, numx: 4 }, currDirx: 1, currNumx: 4 }
  it.each([
    // kind, entry fields, look, what a click sends
    [0, { url: '' , currStage: 3 }, 'drop', {}],
    [0, { currStage: 0 }, 'drop', {}],
    [0, { currStage: 1 }, 'await', {}],
    [0, { currStage: 100 }, 'success', {}],
    [0, { currStage: 7 }, 'run', {}],
    [1, { currStage: 0 }, 'await', { relay: [255] }],
    [1, { currStage: 255 }, 'success', { relay: [0] }],
    [1, { currStage: 17 }, 'success', { relay: [0] }],
    [1, { url: '', currStage: 255 }, 'drop', {}],
    [2, { currStage: 0, ...track }, 'drop', {}],
    [2, { currStage: 162, ...track }, 'run', { notice: 'notify.module' }],
    [2, { currStage: 162, ...track, currNumx: 5 }, 'await', { music: 1 }],
    [2, { currStage: 3, ...track }, 'await', { music: 1 }],
    [3, { currStage: 0 }, 'drop', {}],
    [3, { currStage: 1 }, 'await', { game: [100], stage: 100 }],
    [3, { currStage: 100 }, 'success', { game: [100], stage: 100 }],
  ] as const)('kind %i, %j: %s', async (kind, fields, look, click) => {
    const e = entry(fields as Partial<Entry>)
    const tile = mount(ModuleTile, { props: { entry: e, kind }, attachTo: document.body })
    const button = tile.get('button.module')
    expect(button.attributes('data-look')).toBe(look)
    // Its accessible name is the entry's name and its state in words.
    expect(button.attributes('aria-label')).toMatch(/^Vault, \S/)
    expect(button.text()).toContain(button.attributes('aria-label')!.slice('Vault, '.length))
    expect(button.attributes('disabled')).toBe(look === 'drop' ? '' : undefined)
    await button.trigger('click')
    expect({ game: sent.game, relay: sent.relay, music: sent.music }).toEqual({
      game: 'game' in click ? click.game : [],
      relay: 'relay' in click ? click.relay : [],
      music: 'music' in click ? click.music : 0,
    })
    expect(vi.mocked(notify).mock.calls.map((c) => c[1])).toEqual('notice' in click ? [click.notice] : [])
    if ('stage' in click) expect(e.currStage).toBe(click.stage)
    tile.unmount()
  })
})

describe('run-state dialog', () => {
  const results = [
    { stage: 100, label: 'Opened' },
    { stage: 50, label: 'Hint' },
  ]
  it.each([
    [1, ['当前状态: 待激活'], ['游戏中', 'Opened', 'Hint'], '待激活'],
    [2, ['当前状态: 游戏中'], ['待激活', 'Opened', 'Hint'], '游戏中'],
    [100, ['当前状态: Opened'], ['待激活', '游戏中', 'Hint'], 'Opened'],
    [7, [], ['待激活', '游戏中', 'Opened', 'Hint'], '阶段 7'],
  ])('stage %i: header %j, choices %j, marked current %s', async (stage, headers, choices, current) => {
    const box = mount(ModuleBox, { props: { show: true, stage, results, entryName: 'Vault' }, attachTo: document.body })
    await nextTick()
    const dialog = document.querySelector('[role=dialog]')!
    // The dialog names the game it commands, with or without a header.
    expect(dialog.getAttribute('aria-label')).toBe('当前状态: Vault')
    expect(dialog.textContent).toContain('Vault')
    expect([...dialog.querySelectorAll('.title')].map((el) => el.textContent)).toEqual(headers)
    expect([...dialog.querySelectorAll('[aria-current=true]')].map((el) => el.textContent)).toEqual([`${current}当前`])
    // No header, no close control: only a choice leaves the dialog.
    expect(dialog.querySelectorAll('.close').length).toBe(headers.length)
    const buttons = [...dialog.querySelectorAll<HTMLButtonElement>('.choice')]
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(choices)
    buttons.at(-1)!.click()
    expect(box.emitted('choose')).toEqual([[50]])
    box.unmount()
  })

})

describe('input dialog', () => {
  async function confirmWith(text: string) {
    const dialog = mount(DialogBox, { props: { show: false, kind: 1, text: 'Room A' }, attachTo: document.body })
    await dialog.setProps({ show: true })
    await nextTick()
    const input = document.querySelector<HTMLInputElement>('[role=dialog] input')!
    expect(input.value).toBe('Room A')
    input.value = text
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    await nextTick()
    return dialog
  }

  it.each([
    ['', undefined, ['notify.dialogBox'], []],
    ['   ', undefined, ['notify.dialogBox'], []],
    ['Room B ', [['Room B ']], [], []],
    ['#kvdev#', undefined, [], ['targetDevTool']],
    ['#kvdev# room', [['#kvdev# room']], [], []],
  ])('%j: confirms %j, notices %j, sends %j', async (text, confirmed, notices, actions) => {
    const dialog = await confirmWith(text)
    expect(dialog.emitted('confirm')).toEqual(confirmed)
    expect(vi.mocked(notify).mock.calls.map((c) => c[1])).toEqual(notices)
    expect(sent.actions).toEqual(actions)
    expect(dialog.emitted('close')).toEqual(actions.length ? [[]] : undefined)
    dialog.unmount()
  })
})

describe('system panel', () => {
  const theme = (projects: Theme['projectInfoArr']): Theme => ({ themeName: 'Room A', projectInfoArr: projects, gameList: [], relayList: [], musicList: [], combList: [] })
  it.each([
    ['no theme', [], undefined, []],
    ['a theme without projects', [theme([])], 'Room A', []],
    [
      'two projects: the first one named, every board in order',
      [
        theme([
          { projectId: '1', projectNo: 'P-1', coreIdArr: [{ coreId: 1, serialNumber: 'B1', idLine: true }, { coreId: 2, serialNumber: 'B2' }] },
          { projectId: '2', projectNo: 'P-2', coreIdArr: [{ coreId: 3, serialNumber: 'B3', idLine: true }] },
        ]),
      ],
      'Room A(P-1) :',
      [
        ['B1', 'true'],
        ['B2', 'false'],
        ['B3', 'true'],
      ],
    ],
  ] as const)('%s', (_, themes, label, cells) => {
    useStore().setThemeList(themes as unknown as Theme[])
    const panel = mount(SystemPanel)
    expect(panel.find('.state-label').exists() ? panel.get('.state-label').text() : undefined).toBe(label)
    expect(panel.findAll('[role=status]').map((c) => [c.attributes('aria-label'), c.attributes('data-online')])).toEqual(cells)
    // Offline edition, normal mode: rediscovery of a loaded theme, configuration mode and the import, never leave shop.
    expect(panel.findAll('button').map((b) => b.text())).toEqual([...(themes.length > 0 ? ['重新发现主板'] : []), '配置模式', '主题导入'])
    expect(panel.get('.version').text()).toBe('KorvaneV1.2.0  Tervolt提供技术支持')
    panel.unmount()
  })

  it('its last-heard figures follow a clock that runs only while the panel is shown', async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['setInterval', 'clearInterval', 'Date'] })
    try {
      useStore().setThemeList([theme([{ projectId: '1', coreIdArr: [{ coreId: 1, serialNumber: 'B1', idLine: true, url: ONLINE }] }])])
      useCommands().noteHeard(ONLINE, Date.now())
      const panel = mount(SystemPanel, { props: { shown: false } })
      const figure = async (wait: number) => {
        vi.advanceTimersByTime(wait)
        await nextTick()
        return panel.get('.link').text()
      }
      expect(await figure(5000)).toBe('0 s')
      await panel.setProps({ shown: true })
      expect(panel.get('.link').text()).toBe('5 s')
      expect(await figure(2000)).toBe('7 s')
      await panel.setProps({ shown: false })
      expect(await figure(3000)).toBe('7 s')
      panel.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['a readable file is sent', () => Promise.resolve('{"shopInfo":{"id":5}}'), ['initConfig'], []],
    ['a file gone since it was chosen', () => Promise.reject(new DOMException('gone', 'NotReadableError')), [], ['notify.system3']],
  ])('theme import: %s', async (_, text, actions, notices) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const panel = mount(SystemPanel)
    const input = panel.get<HTMLInputElement>('input[type=file]').element
    const file = Object.assign(new File([''], 'theme.json'), { text })
    Object.defineProperty(input, 'files', { value: [file], configurable: true })
    input.dispatchEvent(new Event('change'))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(sent.actions).toEqual(actions)
    expect(vi.mocked(notify).mock.calls.map((c) => c[1])).toEqual(notices)
    panel.unmount()
  })
})
