import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useStore } from '../src/stores/console'
import { sameValue, type Entry, type GroupRecord, type Theme, type UIConfig } from '../src/utils/tools'

type Partial4 = Partial<Pick<Theme, 'gameList' | 'relayList' | 'musicList' | 'combList' | 'projectInfoArr'>> & { themeName?: string }

function themeText(parts: Partial4): string {
  return JSON.stringify({
    themeName: 'room',
    projectInfoArr: [],
    gameList: [],
    relayList: [],
    musicList: [],
    combList: [],
    ...parts,
  })
}

function group(id: number, defaults: Partial4 | null, own: Partial4 | null): GroupRecord {
  return { id, groupName: `g${id}`, defaultPcConfig: defaults && themeText(defaults), pcConfig: own && themeText(own) }
}

function doc(...groups: GroupRecord[]): UIConfig {
  return { shopInfo: { id: 7, shopName: 'shop' }, shopGroupsInfo: groups }
}

const game = (systemId: number | string, fields: Partial<Entry> = {}): Entry => ({
  id: 100 + Number(systemId),
  name: `game ${systemId}`,
  systemName: `sys ${systemId}`,
  number: `N${systemId}`,
  systemId,
  projectId: '1001',
  coreId: 258,
  visible: true,
  ...fields,
})

const relay = (systemId: number, port: number, fields: Partial<Entry> = {}): Entry =>
  game(systemId, { addrObj: { boardAddr: 1, portAddr: port }, ...fields })

const audio = (systemId: number, numx: number): Entry =>
  game(systemId, { addrObj: { boardAddr: 2, portAddr: 1 }, musicObj: { dirx: 1, numx } })

function parsed(d: UIConfig): Theme[] {
  expect(useStore().parseUIConfig(d)).toBe(true)
  return useStore().themeList
}

const ids = (list: Entry[]) => list.map((e) => e.systemId)

beforeEach(() => setActivePinia(createPinia()))

describe('identifier comparison', () => {
  const shared = { id: 1 }
  it.each([
    [1001, '1001', true],
    ['1001', 1001, true],
    [1001, 1001, true],
    [1001, 1002, false],
    [0, -0, true],
    [NaN, NaN, true],
    [NaN, 'NaN', true],
    [1, '01', false],
    [undefined, null, true],
    [undefined, 0, false],
    [0, null, false],
    ['', undefined, false],
    ['a', 'a', true],
    [shared, shared, true],
    [{ id: 1 }, { id: 1 }, false],
  ])('%j and %j: %s', (a, b, same) => {
    expect(sameValue(a, b)).toBe(same)
  })
})

describe('parseUIConfig', () => {
  it('a group without its own set-up gets the default, less duplicates, also in the document', () => {
    const defaults = {
      gameList: [game(1), game(2)],
      relayList: [relay(3, 1), relay(4, 1), relay(5, 2)],
      musicList: [audio(6, 1), audio(7, 2)],
      projectInfoArr: [{ projectId: '1001', coreIdArr: [{ coreId: 258 }] }],
    }
    const d = doc(group(1, defaults, null))
    const [theme] = parsed(d)
    expect(ids(theme!.gameList)).toEqual([1, 2])
    // Same board, address and port: the later relay goes. Audio differing only in file: both stay.
    expect(ids(theme!.relayList)).toEqual([3, 5])
    expect(ids(theme!.musicList)).toEqual([6, 7])
    expect(theme!.projectInfoArr).toEqual(defaults.projectInfoArr)
    expect(d.shopGroupsInfo![0]!.pcConfig).toBe(d.shopGroupsInfo![0]!.defaultPcConfig)
  })

  it("keeps the operator's name, visibility and order; identity fields follow the default", () => {
    const own = { gameList: [game(2, { name: 'mine', visible: false, currStage: 9 }), game(1)] }
    const defaults = { gameList: [game(1), game(2, { id: 555, systemName: 'renamed', number: 'N99', name: 'cloud', visible: true })] }
    const [theme] = parsed(doc(group(1, defaults, own)))
    expect(theme!.gameList[0]).toEqual({
      ...game(2),
      id: 555,
      systemName: 'renamed',
      number: 'N99',
      name: 'mine',
      visible: false,
      currStage: 9,
    })
    expect(ids(theme!.gameList)).toEqual([2, 1])
  })

  it('drops entries the default no longer has and appends new ones at the end as the default gives them', () => {
    const own = { combList: [game(1, { name: 'x' }), game(2), game(3)] }
    const defaults = { combList: [game(4, { visible: false }), game(3), game(1)] }
    const [theme] = parsed(doc(group(1, defaults, own)))
    expect(ids(theme!.combList)).toEqual([1, 3, 4])
    expect(theme!.combList[2]).toEqual(game(4, { visible: false }))
  })

  it('a key listed twice in the default and missing in the theme: one entry, from the first, with the fields of the last', () => {
    const defaults = { gameList: [game(1, { name: 'first', number: 'A' }), game(1, { name: 'second', number: 'B' })] }
    const [theme] = parsed(doc(group(1, defaults, {})))
    expect(theme!.gameList).toHaveLength(1)
    expect(theme!.gameList[0]).toMatchObject({ name: 'first', number: 'B' })
  })

  it('games and combinations never lose entries to the duplicate rules', () => {
    const twins = [game(1, { addrObj: { boardAddr: 1, portAddr: 1 } }), game(2, { addrObj: { boardAddr: 1, portAddr: 1 } })]
    const [theme] = parsed(doc(group(1, { gameList: twins, combList: twins }, null)))
    expect(ids(theme!.gameList)).toEqual([1, 2])
    expect(ids(theme!.combList)).toEqual([1, 2])
  })

  it('a number and the text of its digits are the same merge key', () => {
    const own = { gameList: [game(1, { projectId: 1001, systemId: '1', name: 'kept' })] }
    const defaults = { gameList: [game(1, { projectId: '1001', systemId: 1 })] }
    const [theme] = parsed(doc(group(1, defaults, own)))
    expect(theme!.gameList.map((e) => e.name)).toEqual(['kept'])
  })

  it('a missing and a null identifier are one key; a relay port as text or number is one place; a value of another kind is none', () => {
    // Values a cloud document may hold though the types do not.
    const as = (fields: Record<string, unknown>) => fields as Partial<Entry>
    const own = { gameList: [game(1, { systemId: undefined, name: 'kept' }), game(2, as({ systemId: true, name: 'gone' }))] }
    const defaults = {
      gameList: [game(1, as({ systemId: null })), game(2, { systemId: 'true' })],
      relayList: [relay(3, 1), relay(4, 1, as({ addrObj: { boardAddr: 1, portAddr: '1' } })), relay(5, 1, as({ coreId: '258' }))],
    }
    const [theme] = parsed(doc(group(1, defaults, own)))
    expect(theme!.gameList.map((e) => e.name)).toEqual(['kept', 'game 2'])
    expect(ids(theme!.relayList)).toEqual([3])
  })

  it("the theme's projects are always the default's, even none", () => {
    const own = { projectInfoArr: [{ projectId: '9', coreIdArr: [] }] }
    const [theme] = parsed(doc(group(1, { projectInfoArr: [] }, own)))
    expect(theme!.projectInfoArr).toEqual([])
  })

  it('skips groups without a default and makes the first theme current', () => {
    const store = useStore()
    store.setCurrTheme(3)
    const themes = parsed(doc(group(1, null, { themeName: 'orphan' }), group(2, { themeName: 'b' }, null)))
    expect(themes.map((t) => t.themeName)).toEqual(['b'])
    expect(store.currTheme).toBe(0)
  })

  it.each([
    ['no group list', { shopInfo: {} }],
    ['a set-up that is not JSON', doc(group(1, {}, null), { id: 2, defaultPcConfig: themeText({}), pcConfig: '{' })],
    ['a default that is not JSON', doc({ id: 1, defaultPcConfig: '{"themeName":' })],
    ['a default without projects', doc({ id: 1, defaultPcConfig: JSON.stringify({ gameList: [], relayList: [], musicList: [], combList: [] }) })],
    ['a theme without a list', doc({ id: 1, defaultPcConfig: themeText({}), pcConfig: JSON.stringify({ gameList: [] }) })],
  ])('%s: fails and leaves the console state as it was', (_, bad) => {
    const store = useStore()
    const before = doc(group(1, { themeName: 'a' }, null), group(2, { themeName: 'b' }, null))
    parsed(before)
    store.setCurrTheme(1)
    const themes = store.themeList
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(useStore().parseUIConfig(bad as UIConfig)).toBe(false)
    vi.restoreAllMocks()
    expect(store.themeList).toBe(themes)
    expect(store.uiConfig).toStrictEqual(before)
    expect(store.currTheme).toBe(1)
  })
})

describe('buildUIConfig', () => {
  it('writes each live theme, state included, into its own group and sends the document', () => {
    const orphan = group(1, null, { themeName: 'orphan' })
    const orphanBefore = { ...orphan }
    const d = doc(orphan, group(2, { relayList: [relay(1, 1)] }, null))
    parsed(d)
    const store = useStore()
    const theme = store.themeList[0]!
    theme.themeName = 'renamed'
    Object.assign(theme.relayList[0]!, { url: '10.77.0.11:8701', currStage: 255 })

    const send = vi.fn(() => true)
    useStore().setSender(send)
    expect(useStore().buildUIConfig()).toBe(true)

    expect(d.shopGroupsInfo![0]).toEqual(orphanBefore)
    const written = d.shopGroupsInfo![1]!
    expect(written.groupName).toBe('renamed')
    expect(JSON.parse(written.pcConfig!).relayList[0]).toMatchObject({ url: '10.77.0.11:8701', currStage: 255 })
    expect(send).toHaveBeenCalledWith('initConfig', store.uiConfig)
  })
})
