import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { usePage } from '../src/stores/page'
import { FakeSocket, TOKEN, boardFrame, fromBoard, freshConsole, openChannel, type Console } from './channel-fake'
import { frameHex, vectors } from './vectors'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const EVERY = '255.255.255.255'
let k: Console

beforeEach(async () => {
  k = freshConsole()
})
afterEach(() => {
  // A test that closed the channel on real timers leaves its reconnection pending, which would
  // open a WebSocket after this file's stand-ins are gone.
  clearTimeout(usePage().channel.retry)
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('the console channel', () => {
  it('connects with the page token and asks for the stored configuration first', () => {
    k.webSocket.initWebSocket()
    const socket = FakeSocket.last!
    expect(socket.url).toBe(`ws://localhost:31001/ws?token=${TOKEN}`)
    expect(socket.sent).toEqual([])
    socket.open()
    expect(socket.sent).toEqual(['{"invokeMethod":"initWebSocket","value":{"fileContent":"","deviceAddr":"255.255.255.255"}}'])
  })

  it.each([
    ['clearConfig', undefined, '{"invokeMethod":"clearConfig","value":{"deviceAddr":"255.255.255.255"}}'],
    ['targetDevTool', undefined, '{"invokeMethod":"targetDevTool","value":{"deviceAddr":"255.255.255.255"}}'],
    ['initConfig', { shopInfo: { id: 7 } }, '{"invokeMethod":"initConfig","value":{"fileContent":{"shopInfo":{"id":7}},"deviceAddr":"255.255.255.255"}}'],
  ])('action %s: data as fileContent (left out without data), then deviceAddr', (action, data, envelope) => {
    const socket = openChannel(k)
    expect(k.webSocket.websocketSendSer(action, data)).toBe(true)
    expect(socket.sent).toEqual([envelope])
  })

  it('a frame goes encrypted under its project, as an array of byte values, to its address', () => {
    const socket = openChannel(k)
    const vector = vectors.encryption.vectors.find((v) => v.frame === 'heartbeat')!
    k.webSocket.websocketSend('10.77.0.11:8701', k.tools.hexToBytes(frameHex('heartbeat')), vector.projectId)
    const command = k.tools.hexToBytes(vector.ciphertext)
    expect(socket.sent).toEqual([`{"invokeMethod":"forwardData","value":{"command":[${command.join(',')}],"deviceAddr":"10.77.0.11:8701"}}`])
  })

  const notOpen: [string, () => FakeSocket | undefined][] = [
    ['not yet created', () => undefined],
    ['connecting', () => (k.webSocket.initWebSocket(), FakeSocket.last)],
    ['closed', () => openChannel(k)],
  ]
  it.each(notOpen)('%s: an action is lost with the send-failed notice, a frame silently', (_, make) => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const socket = make()
    if (socket?.readyState === FakeSocket.OPEN) socket.close()
    k.notify.mockClear()
    const sentBefore = socket?.sent.length ?? 0

    expect(k.webSocket.websocketSendSer('clearConfig')).toBe(false)
    expect(k.notify.mock.calls).toEqual([['error', 'notify.webSocket1']])
    k.notify.mockClear()
    // Every frame the console builds; none of them raises the notice.
    for (const name of ['heartbeat', 'discovery', 'acknowledgement', 'relay command', 'audio command', 'stage command']) {
      k.webSocket.websocketSend('10.77.0.11:8701', k.tools.hexToBytes(frameHex(name)), '1001')
    }
    expect(k.notify).not.toHaveBeenCalled()
    expect(socket?.sent.length ?? 0).toBe(sentBefore)
  })

  it('a frame refused while closed raises the notice only when byte 4 is not 0 and byte 5 not 4', () => {
    const odd = k.tools.buildFrame(0x0105, 1, [])!
    k.webSocket.websocketSend(EVERY, odd, '1001')
    expect(k.notify.mock.calls).toEqual([['error', 'notify.webSocket1']])
  })

  it('closing, also before ever opening, leaves one permanent notice whose click reloads the page; an error only logs', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    k.webSocket.initWebSocket()
    const socket = FakeSocket.last!
    socket.onerror!({})
    expect(log.mock.calls).toEqual([['连接失败']])
    expect(k.notify).not.toHaveBeenCalled()

    socket.close()
    expect(log.mock.calls.at(-1)).toEqual(['连接关闭'])
    expect(k.notify).toHaveBeenCalledTimes(1)
    const [kind, title, options] = k.notify.mock.calls[0]!
    expect([kind, title, options?.permanent]).toEqual(['error', 'notify.webSocket', true])
    expect(location.reload).not.toHaveBeenCalled()
    options!.onClick!()
    expect(location.reload).toHaveBeenCalledTimes(1)
  })

  it('a closed channel is tried again by itself, waiting longer each time; its loss is told once, and its return with its start', async () => {
    vi.useFakeTimers({ now: 1_000_000 })
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('refused'))))
    const heard: string[] = []
    k.webSocket.watchChannel({ lost: (s) => heard.push(`lost ${s}`), back: (s) => heard.push(`back ${s}`), restarted: () => heard.push('restarted') })
    const notice = { close: vi.fn() }
    k.notify.mockReturnValue(notice)
    openChannel(k).close()
    expect(heard).toEqual(['lost 1000000'])
    // Korvane down: each try fails to connect at all.
    for (const wait of [1000, 2000, 4000, 8000, 15000, 15000]) {
      const before = FakeSocket.last
      await vi.advanceTimersByTimeAsync(wait - 1)
      expect(FakeSocket.last).toBe(before)
      await vi.advanceTimersByTimeAsync(1)
      expect(FakeSocket.last).not.toBe(before)
      FakeSocket.last!.close()
      await vi.advanceTimersByTimeAsync(0)
    }
    expect(k.notify).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(15000)
    const again = FakeSocket.last!
    expect(again.url).toBe(`ws://localhost:31001/ws?token=${TOKEN}`)
    again.open()
    expect(heard).toEqual(['lost 1000000', 'back 1000000'])
    expect(notice.close).toHaveBeenCalled()
    expect(again.sent).toEqual(['{"invokeMethod":"initWebSocket","value":{"fileContent":"","deviceAddr":"255.255.255.255"}}'])
    vi.useRealTimers()
  })

  it('after three upgrades refused by a running backend it says Korvane was restarted and stops trying', async () => {
    vi.useFakeTimers()
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const probe = vi.fn((_url: string) => Promise.resolve(new Response(null)))
    vi.stubGlobal('fetch', probe)
    const heard: string[] = []
    k.webSocket.watchChannel({ lost: () => heard.push('lost'), back: () => heard.push('back'), restarted: () => heard.push('restarted') })
    openChannel(k).close()
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(15000)
      FakeSocket.last!.close()
      await vi.advanceTimersByTimeAsync(0)
    }
    expect(heard).toEqual(['lost', 'restarted'])
    expect(probe.mock.calls[0]![0]).toBe(`http://localhost:31001/ws?token=${TOKEN}`)
    const last = FakeSocket.last
    await vi.advanceTimersByTimeAsync(60000)
    expect(FakeSocket.last).toBe(last)
    vi.useRealTimers()
  })

  it("device traffic goes to the supervisor; every other envelope, known or not, to the main screen's handler", () => {
    const handler = vi.fn()
    const socket = openChannel(k, handler)
    const answers = [
      { invokeMethod: 'initConfig', value: { success: true } },
      { invokeMethod: 'noSuchAction', value: null },
    ]
    socket.receive('not json {')
    for (const answer of answers) socket.receive(answer)
    k.store.setThemeList([{ themeName: 't', projectInfoArr: [{ projectId: '1001', coreIdArr: [] }], gameList: [], relayList: [], musicList: [], combList: [] }])
    fromBoard(k, socket, '10.77.0.11:8701', boardFrame.reinit(), '1001')
    fromBoard(k, socket, '10.77.0.11:8701', boardFrame.reinit(), '9999')
    socket.receive({ invokeMethod: 'forwardData', value: { command: [1, 2, 3] } })
    expect(handler.mock.calls).toEqual(answers.map((answer) => [answer]))
  })
})
