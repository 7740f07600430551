import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeSocket, freshConsole, type Console } from './channel-fake'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

// The main screen's save and the offline import: a notice of success only once the backend
// has confirmed the store.
const doc = JSON.stringify({
  shopInfo: { id: 5, shopName: 'Lab shop' },
  shopGroupsInfo: [
    {
      id: 11,
      pcConfig: null,
      defaultPcConfig: JSON.stringify({ themeName: 'Room A', projectInfoArr: [], gameList: [], relayList: [], musicList: [], combList: [] }),
    },
  ],
})

let k: Console
let socket: FakeSocket

async function start(online: number, stored: string | null) {
  k = freshConsole({ online })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  k.startUp.startConsole()
  socket = FakeSocket.last!
  socket.open()
  socket.receive({ invokeMethod: 'initWebSocket', value: stored === null ? null : { fileContent: stored } })
  socket.sent.length = 0
  k.notify.mockClear()
}
const stored = () => socket.sent.map((text) => JSON.parse(text)).filter((e) => e.invokeMethod === 'initConfig')
const answer = (success: boolean) => socket.receive({ invokeMethod: 'initConfig', value: { message: success ? 'ok' : '保存失败', success } })
const notices = () => k.notify.mock.calls.map(([kind, title]) => [kind, title])

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('save', () => {
  it.each([
    ['the backend confirms', (ok: typeof answer) => ok(true), [['success', 'notify.home1']]],
    ['the backend fails to store', (ok: typeof answer) => ok(false), [['error', 'notify.home']]],
    ['no answer within 5 s', () => vi.advanceTimersByTime(5_000), [['error', 'notify.home']]],
  ])('%s', async (_, then, want) => {
    await start(0, doc)
    k.store.themeList[0]!.themeName = 'Room A1'
    expect(k.startUp.saveConfig()).toBe(true)
    expect(notices()).toEqual([])
    const [sent] = stored()
    expect(JSON.parse(sent.value.fileContent.shopGroupsInfo[0].pcConfig).themeName).toBe('Room A1')
    then(answer)
    expect(notices()).toEqual(want)
    // Settled once: neither a late answer nor the time-out adds to it.
    vi.advanceTimersByTime(10_000)
    expect(notices()).toEqual(want)
  })

  it('refused by a closed channel: only the send-failed notice', async () => {
    await start(0, doc)
    vi.spyOn(console, 'log').mockImplementation(() => {})
    socket.close()
    k.notify.mockClear()
    expect(k.startUp.saveConfig()).toBe(false)
    vi.advanceTimersByTime(10_000)
    expect(notices()).toEqual([['error', 'notify.webSocket1']])
  })

  it('with no configuration loaded stores nothing and says so', async () => {
    await start(0, null)
    expect(k.startUp.saveConfig()).toBe(false)
    expect(stored()).toEqual([])
    expect(notices()).toEqual([['error', 'notify.home']])
  })

  it('an answer that came before the send is not its confirmation; the first one after it is', async () => {
    await start(0, doc)
    answer(true)
    expect(k.startUp.saveConfig()).toBe(true)
    vi.advanceTimersByTime(5_000)
    expect(notices()).toEqual([['error', 'notify.home']])
    answer(true)
    answer(true)
    expect(notices()).toEqual([['error', 'notify.home'], ['success', 'notify.home1']])
  })

  it.each([
    [true, [['error', 'notify.home'], ['success', 'notify.home1']]],
    [false, [['error', 'notify.home']]],
  ])('answered %s after the 5 s time-out: a late store is still told, a late failure not twice', async (success, want) => {
    await start(0, doc)
    expect(k.startUp.saveConfig()).toBe(true)
    vi.advanceTimersByTime(5_001)
    answer(success)
    vi.advanceTimersByTime(10_000)
    expect(notices()).toEqual(want)
  })

  it("another console's failed store is reported; its success is not", async () => {
    await start(0, doc)
    answer(true)
    expect(notices()).toEqual([])
    answer(false)
    expect(notices()).toEqual([['error', 'notify.home']])
  })
})

describe('theme import (offline)', () => {
  it('is sent unchanged; the notice and, 1500 ms later, the reload follow the confirmation', async () => {
    await start(0, null)
    expect(k.startUp.importTheme(doc)).toBe(true)
    expect(stored().map((e) => e.value.fileContent)).toEqual([JSON.parse(doc)])
    expect(notices()).toEqual([])
    answer(true)
    expect(notices()).toEqual([['success', 'notify.system2']])
    vi.advanceTimersByTime(1_499)
    expect(location.reload).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(location.reload).toHaveBeenCalledTimes(1)
  })

  it('confirmed after the 5 s time-out: the success notice follows the failure and the reload comes 1500 ms later', async () => {
    await start(0, null)
    expect(k.startUp.importTheme(doc)).toBe(true)
    vi.advanceTimersByTime(6_000)
    answer(true)
    expect(notices()).toEqual([['error', 'notify.system3'], ['success', 'notify.system2']])
    vi.advanceTimersByTime(1_499)
    expect(location.reload).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(location.reload).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['a file that is no JSON', () => k.startUp.importTheme('{"shopInfo": '), () => {}],
    ['a store the backend refuses', () => k.startUp.importTheme(doc), () => answer(false)],
    ['no answer within 5 s', () => k.startUp.importTheme(doc), () => vi.advanceTimersByTime(5_000)],
  ])('%s: notify.system3 and no reload', async (_, pick, then) => {
    await start(0, null)
    pick()
    then()
    vi.advanceTimersByTime(10_000)
    expect(notices()).toEqual([['error', 'notify.system3']])
    expect(location.reload).not.toHaveBeenCalled()
  })
})

describe('leaving the shop', () => {
  it("reloads the page on clearConfig's answer, whichever console asked", async () => {
    await start(1, doc)
    k.startUp.leaveShop()
    expect(socket.sent.map((text) => JSON.parse(text).invokeMethod)).toEqual(['clearConfig'])
    expect(location.reload).not.toHaveBeenCalled()
    socket.receive({ invokeMethod: 'clearConfig', value: { fileContent: null } })
    expect(location.reload).toHaveBeenCalledTimes(1)
  })
})

describe('configuration mode', () => {
  it.each([
    [0, { status: 1, loginState: 0 }],
    [1, { status: 0, loginState: 2 }],
  ])('edition %i: the system panel asks for it', async (online, want) => {
    await start(online, doc)
    k.startUp.joinSetting()
    expect({ status: k.store.status, loginState: k.store.loginState }).toEqual(want)
  })

  it('quit keeps the edits, stores nothing and returns to normal mode', async () => {
    await start(0, doc)
    k.startUp.joinSetting()
    k.store.themeList[0]!.themeName = 'Renamed'
    k.startUp.quitConfig()
    expect([k.store.status, k.store.themeList[0]!.themeName, stored()]).toEqual([0, 'Renamed', []])
  })
})
