import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeSocket, freshConsole, type Console } from './channel-fake'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

// The online edition's start-up and save with the console channel and the cloud both faked:
// what reaches the backend and what reaches the cloud.
const theme = (themeName: string) => JSON.stringify({ themeName, projectInfoArr: [], gameList: [], relayList: [], musicList: [], combList: [] })
const shop = (shopName: string, roomName: string) => ({
  shopInfo: { id: 5, shopName },
  shopGroupsInfo: [
    { id: 11, pcConfig: null, defaultPcConfig: theme(roomName) },
    { id: 12, pcConfig: null, defaultPcConfig: null },
  ],
})

let k: Console
let socket: FakeSocket
/** The cloud's answers, by endpoint name; what it was asked. */
let cloud: Record<string, () => Response>
let asked: { endpoint: string; form: Record<string, FormDataEntryValue> }[]

async function start(stored: unknown, text = JSON.stringify(stored)) {
  k = freshConsole({ online: 1 })
  k.notify.mockClear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const endpoint = url.slice(url.lastIndexOf('/') + 1)
      asked.push({ endpoint, form: Object.fromEntries((init.body as FormData).entries()) })
      const reply = cloud[endpoint]
      if (!reply) throw new TypeError('Failed to fetch')
      return reply()
    }),
  )
  k.startUp.startConsole()
  socket = FakeSocket.last!
  socket.open()
  socket.sent.length = 0
  socket.receive({ invokeMethod: 'initWebSocket', value: { fileContent: text } })
  await vi.advanceTimersByTimeAsync(0)
}
const json = (body: unknown) => () => new Response(JSON.stringify(body), { status: 200 })
const stored = () => socket.sent.map((text) => JSON.parse(text)).filter((e) => e.invokeMethod === 'initConfig')
const notices = () => k.notify.mock.calls.map(([kind, title, options]) => [kind, title, options?.permanent ?? false])

beforeEach(() => {
  vi.useFakeTimers()
  cloud = {}
  asked = []
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('online start-up with a stored configuration', () => {
  it('shows and stores the cloud copy', async () => {
    cloud.getShopInfoById = json({ returnCode: 200, value: shop('Cloud shop', 'Cloud room') })
    await start(shop('Stored shop', 'Stored room'))
    expect(asked).toEqual([{ endpoint: 'getShopInfoById', form: { shopId: '5' } }])
    expect(k.store.themeList.map((t) => t.themeName)).toEqual(['Cloud room'])
    const [sent] = stored()
    expect(sent.value.fileContent.shopInfo.shopName).toBe('Cloud shop')
    expect(notices()).toEqual([])
  })

  it.each([
    ['no connection', undefined],
    ['an HTTP error', () => new Response('busy', { status: 503 })],
    ['return code 677', json({ returnCode: 677 })],
    ['a document without groups', json({ returnCode: 200, value: { shopInfo: { id: 5 } } })],
  ])('%s: the stored copy, a notice that stays, nothing stored', async (_, reply) => {
    if (reply) cloud.getShopInfoById = reply
    await start(shop('Stored shop', 'Stored room'))
    expect(k.store.themeList.map((t) => t.themeName)).toEqual(['Stored room'])
    expect(notices()).toEqual([['error', 'notify.system1', true]])
    expect(stored()).toEqual([])
  })
})

describe('online start-up with a stored configuration that is no document', () => {
  it.each([
    ['null', 'null'],
    ['a list', '[]'],
    ['a number', '5'],
    ['text that does not parse', '{"shopInfo": '],
  ])('%s: the system panel and the notice that stays', async (_, text) => {
    await start(undefined, text)
    expect(k.store.currTab).toBe(4)
    expect(k.store.themeList).toEqual([])
    expect(notices()).toEqual([['error', 'notify.system1', true]])
    expect(stored()).toEqual([])
  })
})

describe('online save', () => {
  it('uploads the saved themes at once under their group ids; a failed upload leaves a notice that stays', async () => {
    await start(shop('Stored shop', 'Room A'))
    k.notify.mockClear()
    k.store.setStatus(1)
    k.store.themeList[0]!.themeName = 'Room A1'
    cloud.saveShopGroupPcConfig = json({ returnCode: 200 })
    expect(k.startUp.saveConfig()).toBe(true)
    await vi.advanceTimersByTimeAsync(0)
    const upload = asked.find((a) => a.endpoint === 'saveShopGroupPcConfig')!
    const sent = stored().at(-1)!.value.fileContent
    // Group 12 has no theme text and is left out; 11 goes under the text key "11".
    expect(JSON.parse(String(upload.form.groupIdConfigs))).toEqual({ '11': sent.shopGroupsInfo[0].pcConfig })
    expect(JSON.parse(sent.shopGroupsInfo[0].pcConfig).themeName).toBe('Room A1')
    expect(notices()).toEqual([])

    cloud.saveShopGroupPcConfig = json({ returnCode: 500, message: 'locked' })
    expect(k.startUp.saveConfig()).toBe(true)
    await vi.advanceTimersByTimeAsync(0)
    expect(notices()).toEqual([
      ['error', 'notify.service1', false],
      ['error', 'notify.system', true],
    ])
    // Configuration mode goes on.
    expect(k.store.status).toBe(1)
  })

  it('with the console channel closed still uploads the edits', async () => {
    await start(shop('Stored shop', 'Room A'))
    vi.spyOn(console, 'log').mockImplementation(() => {})
    k.store.setStatus(1)
    k.store.themeList[0]!.themeName = 'Room A1'
    socket.close()
    k.notify.mockClear()
    cloud.saveShopGroupPcConfig = json({ returnCode: 200 })
    expect(k.startUp.saveConfig()).toBe(false)
    await vi.advanceTimersByTimeAsync(10_000)
    const upload = asked.find((a) => a.endpoint === 'saveShopGroupPcConfig')!
    expect(JSON.parse(JSON.parse(String(upload.form.groupIdConfigs))['11']).themeName).toBe('Room A1')
    // The refused send says so; no store was awaited, so no failed-store notice follows.
    expect(notices().map(([, title]) => title)).not.toContain('notify.home')
    expect(notices().map(([, title]) => title)).toContain('notify.webSocket1')
  })
})
