import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useStore } from '../src/stores/console'
import { groupIdConfigs, refreshFromCloud, uploadGroups } from '../src/utils/cloudSync'
import { chooseShop, idGroup, judgeLogin, makeLoginId, qrText, shopMap, shopOrder } from '../src/utils/login'
import { notify } from '../src/utils/notify'
import { POST, type AnswerBody } from '../src/utils/service'
import type { UIConfig } from '../src/utils/tools'
import { useSupervisor } from '../src/stores/supervisor'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))
vi.mock('../src/utils/service', async (actual) => ({ ...(await actual<object>()), POST: vi.fn() }))

const ID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/

const theme = (themeName: string) =>
  JSON.stringify({ themeName, projectInfoArr: [], gameList: [{ id: 1, systemId: 1, projectId: '1', coreId: 1, name: 'g' }], relayList: [], musicList: [], combList: [] })

const shopDoc = (id: number | string, ...names: string[]): UIConfig => ({
  shopInfo: { id, shopName: `shop ${id}` },
  shopGroupsInfo: names.map((name, i) => ({ id: 10 + i, shopId: id, groupName: name, pcConfig: null, defaultPcConfig: theme(name) })),
})

const notices = () => vi.mocked(notify).mock.calls.map(([kind, title, options]) => [kind, title, options?.permanent ?? false])
/** The console channel's sender, handed to the console store: what went to the backend. */
const backend = vi.fn((action: string, _doc?: unknown) => (order.push(action), true))
/** The actions and the documents' shop ids. */
const sent = () => backend.mock.calls.map(([action, doc]) => [action, (doc as UIConfig).shopInfo?.id])
const answer = (value: unknown): AnswerBody => ({ returnCode: 200, value })
/** Events in the order they happened: requests, device starts and stores. */
const order: string[] = []

beforeEach(() => {
  setActivePinia(createPinia())
  vi.clearAllMocks()
  order.length = 0
  useSupervisor().initRadio = () => void order.push('initRadio')
  useStore().setSender(backend)
})
afterEach(() => vi.unstubAllGlobals())

describe('login identifier', () => {
  it.each([
    [0, '0000'],
    [0.5, '8000'],
    [1 / 65536, '0001'],
    [0.9999999999, 'ffff'],
    [0.2, '3333'],
  ])('fraction %f gives the group %s', (r, group) => {
    expect(idGroup(r)).toBe(group)
  })

  it('takes eight groups from the cryptographic source, written 8-4-4-4-12', () => {
    const values = [0x00000000, 0x12345678, 0x9abcdef0, 0xfedcba98, 0x80000000, 0x0000ffff, 0xffff0000, 0x7fffffff]
    let next = 0
    const source = vi.fn(<T extends ArrayBufferView | null>(array: T) => {
      ;(array as unknown as Uint32Array)[0] = values[next++]!
      return array
    })
    vi.stubGlobal('crypto', { getRandomValues: source })
    const id = makeLoginId()
    expect(id).toBe('00001234-9abc-fedc-8000-0000ffff7fff')
    expect(source).toHaveBeenCalledTimes(8)
    expect(id).toMatch(ID_FORM)
  })

  it('two identifiers in a row differ, and the QR text carries the whole one', () => {
    const [a, b] = [makeLoginId(), makeLoginId()]
    expect(a).toMatch(ID_FORM)
    expect(b).toMatch(ID_FORM)
    expect(a).not.toBe(b)
    expect(qrText(a, 'http://10.77.0.1:8790/qr/')).toBe(`http://10.77.0.1:8790/qr/staticfile/uuid=${a}`)
  })
})

describe('login answer', () => {
  it.each([
    ['first login', 1, 5, { '9': 'x' }, { outcome: 0, notice: ['success', 'notify.login'] }],
    ['first login without shops', 1, undefined, {}, { outcome: 0, notice: ['success', 'notify.login'] }],
    ['text key 12, numeric shop id 12', 2, 12, { '12': 'a' }, { outcome: 1, notice: ['success', 'notify.login1'] }],
    ['several shops, one the current one', 2, '7', { '3': 'a', '7': 'b', '9': 'c' }, { outcome: 1, notice: ['success', 'notify.login1'] }],
    ['no shop of the user is the current one', 2, 12, { '120': 'a', '1': 'b' }, { outcome: -1, notice: ['warning', 'notify.login2'] }],
    ['a user without shops', 2, 12, {}, { outcome: -1, notice: ['warning', 'notify.login2'] }],
    ['no current shop', 2, undefined, { '12': 'a' }, { outcome: -1, notice: ['warning', 'notify.login2'] }],
    ['window already closed', 0, 12, { '12': 'a' }, { outcome: -1 }],
  ])('%s', (_, loginState, shopId, shops, verdict) => {
    expect(judgeLogin(loginState, shopId, shops)).toEqual(verdict)
  })

  it.each([
    [{ '20': 'b', '3': 'a', '100': 'c' }, [['3', 'a'], ['20', 'b'], ['100', 'c']]],
    [{ '9007199254740993': 'big', '9007199254740992': 'less' }, [['9007199254740992', 'less'], ['9007199254740993', 'big']]],
    [{ b: 'y', '2': 'x', a: 'z' }, [['2', 'x'], ['a', 'z'], ['b', 'y']]],
    [{}, []],
  ])('shops %j are listed in id order', (shops, listed) => {
    expect(shopOrder(shops)).toEqual(listed)
  })

  it.each([
    [null, {}],
    [['a'], {}],
    ['shops', {}],
    [{ '1': 'a', '2': 5 }, { '1': 'a', '2': '5' }],
  ])('shops value %j reads as %j', (value, map) => {
    expect(shopMap(value)).toEqual(map)
  })
})

describe('choosing a shop', () => {
  it('fetches, parses, stores and starts the devices, in that order', async () => {
    vi.mocked(POST).mockImplementation(async () => (order.push('request'), answer(shopDoc(12, 'Room A', 'Room B'))))
    expect(await chooseShop('12')).toBe(true)
    expect(POST).toHaveBeenCalledWith('cloud/program/http/pc/getShopInfoById', { shopId: '12' })
    expect(order).toEqual(['request', 'initConfig', 'initRadio'])
    expect(sent()).toEqual([['initConfig', 12]])
    expect(useStore().themeList.map((t) => t.themeName)).toEqual(['Room A', 'Room B'])
  })

  it.each([
    ['an empty group list', answer({ shopInfo: { id: 3 }, shopGroupsInfo: [] }), [['warning', 'notify.shop', false]]],
    ['no group list', answer({ shopInfo: { id: 3 } }), [['warning', 'notify.shop', false]]],
    ['no value', answer(null), [['warning', 'notify.shop', false]]],
    ['a theme that is not JSON', answer({ shopGroupsInfo: [{ id: 1, defaultPcConfig: '{' }] }), []],
    ['a failed request', new Error('cancelled'), []],
  ])('%s changes nothing', async (_, result, shown) => {
    vi.mocked(POST).mockImplementation(async () => {
      if (result instanceof Error) throw result
      return result
    })
    expect(await chooseShop('3')).toBe(false)
    expect(notices()).toEqual(shown)
    expect(order).toEqual([])
    expect(useStore().uiConfig).toBeUndefined()
  })

  it('a shop whose groups all lack a default is taken, with no theme', async () => {
    vi.mocked(POST).mockResolvedValue(answer({ shopInfo: { id: 4 }, shopGroupsInfo: [{ id: 1, pcConfig: null, defaultPcConfig: null }] }))
    expect(await chooseShop('4')).toBe(true)
    expect(useStore().themeList).toEqual([])
    expect(sent()).toEqual([['initConfig', 4]])
  })
})

describe('start-up refresh', () => {
  it('the cloud copy replaces the stored one: parse, start the devices, store', async () => {
    vi.mocked(POST).mockResolvedValue(answer(shopDoc(5, 'Cloud room')))
    expect(await refreshFromCloud(shopDoc(5, 'Stored room'))).toBe(true)
    expect(POST).toHaveBeenCalledWith('cloud/program/http/pc/getShopInfoById', { shopId: '5' })
    expect(useStore().themeList.map((t) => t.themeName)).toEqual(['Cloud room'])
    expect(order).toEqual(['initRadio', 'initConfig'])
    expect(notices()).toEqual([])
  })

  it.each([
    ['the request fails', () => Promise.reject(new Error('timeout'))],
    ['the cloud copy has no groups', () => Promise.resolve(answer({ shopInfo: { id: 5 } }))],
    ['the cloud copy holds a broken theme', () => Promise.resolve(answer({ shopGroupsInfo: [{ id: 1, defaultPcConfig: 'nope' }] }))],
  ])('%s: the stored copy is used, a permanent notice, nothing written back', async (_, reply) => {
    vi.mocked(POST).mockImplementation(reply)
    expect(await refreshFromCloud(shopDoc('5', 'Stored room'))).toBe(true)
    expect(useStore().themeList.map((t) => t.themeName)).toEqual(['Stored room'])
    expect(notices()).toEqual([['error', 'notify.system1', true]])
    expect(order).toEqual(['initRadio'])
  })
})

describe('upload after a save', () => {
  it.each([
    ['numeric ids as text keys', [{ id: 17, pcConfig: '{"a":1}' }, { id: '18', pcConfig: 'x' }], { '17': '{"a":1}', '18': 'x' }],
    ['groups without their own theme are left out', [{ id: 1, pcConfig: null }, { id: 2, pcConfig: '' }, { id: 3 }], { '2': '' }],
    ['no groups', [], {}],
  ])('%s', (_, groups, upload) => {
    expect(groupIdConfigs({ shopGroupsInfo: groups })).toEqual(upload)
  })

  it('sends the document as it stands; a failure stays on screen', async () => {
    useStore().setUiConfig({ shopGroupsInfo: [{ id: 17, pcConfig: '{"themeName":"A"}' }] })
    vi.mocked(POST).mockResolvedValueOnce(answer(null)).mockRejectedValueOnce(new Error('http'))
    expect(await uploadGroups()).toBe(true)
    expect(POST).toHaveBeenLastCalledWith('cloud/program/http/pc/saveShopGroupPcConfig', { groupIdConfigs: '{"17":"{\\"themeName\\":\\"A\\"}"}' })
    expect(notices()).toEqual([])
    expect(await uploadGroups()).toBe(false)
    expect(notices()).toEqual([['error', 'notify.system', true]])
  })
})
