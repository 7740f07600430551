import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { computed, toRaw } from 'vue'
import { useStore } from '../src/stores/console'
import { type Theme } from '../src/utils/tools'

beforeEach(() => setActivePinia(createPinia()))

describe('console state', () => {
  it('starts empty', () => {
    const { status, token, themeList, uiConfig, currTheme, currTab, loginState } = useStore()
    expect({ status, token, themeList, uiConfig, currTheme, currTab, loginState }).toEqual({
      status: 0,
      token: '',
      themeList: [],
      uiConfig: undefined,
      currTheme: 0,
      currTab: 0,
      loginState: 0,
    })
  })

  it.each([
    ['setStatus', 'status', 1],
    ['setToken', 'token', 'abc'],
    ['setThemeList', 'themeList', [{ themeName: 'x' }]],
    ['setUiConfig', 'uiConfig', { shopGroupsInfo: [] }],
    ['setCurrTheme', 'currTheme', 2],
    ['setCurrTab', 'currTab', 4],
    ['setLoginState', 'loginState', 2],
  ] as const)('%s replaces %s and nothing else', (setter, field, value) => {
    const store = useStore()
    const before = { ...store.$state }
    ;(store[setter] as (v: unknown) => void)(value)
    expect(store.$state).toEqual({ ...before, [field]: value })
  })

  it('entries are shared in place: a write through any holder shows everywhere at once', () => {
    const store = useStore()
    const entry = { id: 1, coreId: 2, systemId: 1, projectId: '1001', currStage: 0 }
    const theme = JSON.stringify({ themeName: 't', projectInfoArr: [], gameList: [entry], relayList: [], musicList: [], combList: [] })
    useStore().parseUIConfig({ shopGroupsInfo: [{ id: 1, defaultPcConfig: theme }] })

    const tile = computed(() => store.themeList[0]!.gameList[0]!.currStage)
    expect(tile.value).toBe(0)
    // What the supervisor holds is the very record the tile draws.
    const held = store.themeList[0]!.gameList[0]!
    held.currStage = 7
    expect(tile.value).toBe(7)
    const raw = toRaw(store.themeList) as Theme[]
    expect(raw[0]!.gameList[0]).toBe(toRaw(held))
    expect(raw[0]!.gameList[0]!.currStage).toBe(7)
  })
})
