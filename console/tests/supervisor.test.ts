import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed } from 'vue'
import { COMMAND_HISTORY, useCommands } from '../src/stores/commands'
import { useStore } from '../src/stores/console'
import { useSupervisor } from '../src/stores/supervisor'
import * as tools from '../src/utils/tools'
import type { Entry, Id, Project, Theme } from '../src/utils/tools'
import { useJournalChannel } from '../src/stores/journalChannel'
import { followCommands } from '../src/utils/journal/feed'
import { FakeSocket, boardFrame, freshConsole, sentFrames } from './channel-fake'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const EVERY = '255.255.255.255'
const B1 = '10.77.0.11:8701'
const B2 = '10.77.0.12:8701'
const B3 = '10.77.0.13:8701'
const ACK = 0x0001
const HEART = 0x0004
const STAGE = 0x0003
const DATA = 0x0006
const OUTPUT = 0x0008
const RADIO = 0xff04

// Room A: project 1001 with boards 258 and 259, project 20020 with board 260.
function roomA(): Theme {
  return {
    themeName: 'Room A',
    projectInfoArr: [
      { projectId: '1001', coreIdArr: [{ coreId: 258 }, { coreId: 259 }] },
      { projectId: '20020', coreIdArr: [{ coreId: 260 }] },
    ],
    gameList: [{ id: 12345, systemId: 1, coreId: 258, projectId: '1001', url: '', currStage: 0 }],
    relayList: [
      { id: 2, systemId: 2, coreId: 258, projectId: '1001', addrObj: { boardAddr: 1, portAddr: 1 }, currStage: 0 },
      { id: 3, systemId: 3, coreId: 258, projectId: '1001', addrObj: { boardAddr: 1, portAddr: 2 }, currStage: 0 },
      { id: 4, systemId: 4, coreId: 258, projectId: '1001', addrObj: { boardAddr: 1, portAddr: 9 }, currStage: 5 },
      { id: 5, systemId: 5, coreId: 258, projectId: '1001', addrObj: { boardAddr: 2, portAddr: 1 }, currStage: 0 },
    ],
    musicList: [
      { id: 6, systemId: 6, coreId: 258, projectId: '1001', addrObj: { boardAddr: 1, portAddr: 1 }, musicObj: { dirx: 1, numx: 4 }, currDirx: 5, currNumx: 6 },
    ],
    combList: [{ id: 42345, systemId: 7, coreId: 260, projectId: '20020', url: '', currStage: 0 }],
  }
}

// Room B lists another project; its entries still carry the addresses they were saved with.
function roomB(): Theme {
  return {
    themeName: 'Room B',
    projectInfoArr: [{ projectId: '3003', coreIdArr: [{ coreId: 261 }] }],
    gameList: [
      { id: 12345, systemId: 1, coreId: 258, projectId: '1001', url: B1, currStage: 1 },
      { id: 12345, systemId: 2, coreId: 261, projectId: '3003', url: '10.77.0.14:8701', currStage: 1 },
    ],
    relayList: [{ id: 3, systemId: 3, coreId: 258, projectId: '1001', addrObj: { boardAddr: 1, portAddr: 2 }, url: B1, currStage: 0 }],
    musicList: [],
    combList: [],
  }
}

const PROJECTS: Project[] = [...roomA().projectInfoArr, ...roomB().projectInfoArr]

// A fresh console state and supervisor for each test; the supervisor's frames go to a fake
// sender that keeps them in plain text.
let store: ReturnType<typeof useStore>
let supervisor: ReturnType<typeof useSupervisor>
let commands: ReturnType<typeof useCommands>
let out: { to: string; frame: Uint8Array; projectId: Id | undefined }[]
/** What went to the journal: the append actions' values, as the backend would take them. */
let appended: { kind?: unknown; data?: Record<string, unknown> }[]

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  store = useStore()
  supervisor = useSupervisor()
  commands = useCommands()
  out = []
  appended = []
  useJournalChannel().setSender((action, value) => action === 'appendJournal' && appended.push(value) > 0)
  supervisor.attach((to, frame, projectId) => void out.push({ to, frame: frame.slice(), projectId }))
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** Loads the shop and starts supervising it, as start-up does; gives the frames that sent. */
function load(...themes: Theme[]) {
  store.setThemeList(themes)
  store.setCurrTheme(0)
  supervisor.initRadio()
  return sent()
}
const theme = (index = 0) => store.themeList[index]!
const boardIn = (index: number, coreId: number) => theme(index).projectInfoArr.flatMap((p) => p.coreIdArr).find((b) => b.coreId === coreId)!
const board = (coreId: number) => boardIn(0, coreId)
const queueOf = (index = 0) => supervisor.recordOf(theme(index))!.cycleSendList.entries
/** Frames sent since the last call. */
function sent() {
  const frames = out.map(({ to, frame, projectId }) => ({
    to,
    type: tools.frameType(frame),
    id: tools.byteArrayToInt32(frame, 6) >>> 0,
    projectId: String(projectId),
    hex: tools.bytesToHex(frame, ' '),
  }))
  out.length = 0
  return frames
}
const brief = (frames: ReturnType<typeof sent>) => frames.map((f) => [f.type, f.to, f.projectId])
/** Delivers a board's frame as the channel would, encrypted under `projectId`. */
function fromBoard(address: string, [type, id, body]: readonly [number, number, readonly number[]], projectId: Id) {
  supervisor.receiveData(address, Array.from(tools.encrypt(tools.buildFrame(type, id, body)!, projectId)!))
}
const online = (address: string, coreId: number, projectId: string) => fromBoard(address, boardFrame.radioAnswer(coreId, projectId), projectId)

/** The boards at these addresses acknowledge everything queued for them, in every theme. */
function ackQueued(boards: Record<string, string>) {
  const queued = [...supervisor.records.values()].flatMap((record) => [...record.cycleSendList.entries])
  for (const entry of queued) {
    const projectId = boards[entry.url]
    if (projectId) fromBoard(entry.url, boardFrame.ack(tools.byteArrayToInt32(entry.data, 6) >>> 0), projectId)
  }
}
/** Advances time while these boards acknowledge at once. */
function advanceAcked(ms: number, boards: Record<string, string>) {
  for (let t = 0; t < ms; t += 100) {
    ackQueued(boards)
    vi.advanceTimersByTime(100)
  }
}

describe('start-up from the stored configuration', () => {
  const doc = JSON.stringify({
    shopInfo: { id: 1 },
    shopGroupsInfo: [{ id: 11, defaultPcConfig: JSON.stringify(roomA()), pcConfig: null }],
  })
  it.each([
    ['online, a document', 1, { fileContent: doc }, { themes: 1, loginState: 0, currTab: 0, discovered: true }],
    ['online, none', 1, null, { themes: 0, loginState: 1, currTab: 0, discovered: false }],
    ['online, an empty file', 1, { fileContent: '' }, { themes: 0, loginState: 1, currTab: 0, discovered: false }],
    ['offline, a document', 0, { fileContent: doc }, { themes: 1, loginState: 0, currTab: 0, discovered: true }],
    ['offline, none', 0, null, { themes: 0, loginState: 0, currTab: 4, discovered: false }],
    ['online, no JSON', 1, { fileContent: '{"shopInfo": ' }, { themes: 0, loginState: 0, currTab: 4, discovered: false }],
  ])('%s stored', async (_, edition, value, want) => {
    const k = freshConsole({ online: edition })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    // Online, the cloud is asked first; here it cannot be reached and the stored copy stands.
    k.startUp.startConsole()
    const socket = FakeSocket.last!
    socket.open()
    socket.sent.length = 0
    socket.receive({ invokeMethod: 'initWebSocket', value })
    await vi.advanceTimersByTimeAsync(0)
    expect({
      themes: k.store.themeList.length,
      loginState: k.store.loginState,
      currTab: k.store.currTab,
      discovered: sentFrames(k, socket, PROJECTS).some((f) => f.type === RADIO),
    }).toEqual(want)
  })
})

describe('discovery', () => {
  it('runs every 10 s per project with a new frame each time, until every board is online', () => {
    expect(load(roomA()).map((f) => [f.type, f.to, f.projectId, f.id])).toEqual([
      [RADIO, EVERY, '1001', 1],
      [RADIO, EVERY, '20020', 2],
    ])
    vi.advanceTimersByTime(10_000)
    expect(sent().map((f) => [f.type, f.projectId, f.id])).toEqual([
      [RADIO, '1001', 3],
      [RADIO, '20020', 4],
    ])
    const boards = { [B1]: '1001', [B2]: '1001', [B3]: '20020' }
    online(B1, 258, '1001')
    online(B2, 259, '1001')
    advanceAcked(10_000, boards)
    expect(sent().filter((f) => f.type === RADIO)).toHaveLength(2)
    online(B3, 260, '20020')
    advanceAcked(60_000, boards)
    expect(sent().filter((f) => f.type === RADIO)).toEqual([])
  })

  it('every theme of the shop is discovered at start, each with its own timers', () => {
    expect(brief(load(roomA(), roomB()))).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
      [RADIO, EVERY, '3003'],
    ])
    // Room B's only board answers: its discovery stops, room A's goes on.
    online('10.77.0.14:8701', 261, '3003')
    sent()
    advanceAcked(10_000, { '10.77.0.14:8701': '3003' })
    expect(brief(sent().filter((f) => f.type === RADIO))).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
    expect([boardIn(1, 261).idLine, boardIn(1, 261).url]).toEqual([true, '10.77.0.14:8701'])
  })

  it('a theme whose projects list no boards never stops discovering', () => {
    load({ ...roomA(), projectInfoArr: [{ projectId: '1001', coreIdArr: [] }] })
    vi.advanceTimersByTime(30_000)
    expect(sent().filter((f) => f.type === RADIO)).toHaveLength(3)
  })

  it('an answering board goes online: acknowledged, a heartbeat now and every 4 s, a data request, its entries addressed', () => {
    load(roomA())
    online(B1, 258, '1001')
    expect(brief(sent())).toEqual([
      [ACK, B1, '1001'],
      [HEART, B1, '1001'],
      [DATA, B1, '1001'],
    ])
    expect([board(258).idLine, board(258).url, board(259).idLine, board(259).url]).toEqual([true, B1, false, ''])
    const urls = (list: Entry[]) => list.map((e) => e.url)
    expect(urls(theme().gameList)).toEqual([B1])
    expect(urls(theme().relayList)).toEqual([B1, B1, B1, B1])
    expect(urls(theme().combList)).toEqual([''])
    expect([theme().musicList[0]!.url, theme().musicList[0]!.currDirx, theme().musicList[0]!.currNumx]).toEqual([B1, 0, 0])

    vi.advanceTimersByTime(8_000)
    const heartbeats = new Set(sent().filter((f) => f.type === HEART && f.to === B1).map((f) => f.id))
    expect(heartbeats.size).toBe(2)
  })

  it('a second answer of an online board, from any address, is only acknowledged', () => {
    load(roomA())
    online(B1, 258, '1001')
    sent()
    online('10.77.0.99:8701', 258, '1001')
    expect(brief(sent())).toEqual([[ACK, '10.77.0.99:8701', '1001']])
    expect([board(258).url, theme().gameList[0]!.url]).toEqual([B1, B1])
  })

  it.each([
    ['001001', true],
    ['  1001', true],
    ['1001\u0000\u0000', true],
    ['x1001', false],
    ['', false],
    ['1002', false],
  ])('project text %j matches project 1001: %s', (text, matches) => {
    load(roomA())
    fromBoard(B1, boardFrame.radioAnswer(258, text), '1001')
    expect([board(258).idLine ?? false, theme().gameList[0]!.url]).toEqual(matches ? [true, B1] : [false, ''])
  })

  it('entries follow an answer of a board the project list lacks, which gets no heartbeat', () => {
    const room = roomA()
    room.gameList.push({ id: 777, systemId: 9, coreId: 299, projectId: 1001, url: '' })
    load(room)
    online(B2, 299, '1001')
    expect(theme().gameList[1]!.url).toBe(B2)
    vi.advanceTimersByTime(8_000)
    expect(brief(sent())).toEqual([[ACK, B2, '1001']])
  })

  it('a board not heard for a whole discovery period is offline, not unknown; an answer makes it online', () => {
    load(roomA())
    const view = () => supervisor.recordOf(theme())!.view
    online(B1, 258, '1001')
    expect(view().boards).toEqual({ '1001/258': 'online', '1001/259': 'unknown', '20020/260': 'unknown' })
    advanceAcked(10_000, { [B1]: '1001' })
    expect(view().boards).toEqual({ '1001/258': 'online', '1001/259': 'offline', '20020/260': 'offline' })
    online(B3, 260, '20020')
    expect(view().boards['20020/260']).toBe('online')
  })

  it('a shop without themes is not supervised; themes gone from the shop stop', () => {
    load(roomA(), roomB())
    store.setThemeList([roomB()])
    supervisor.initRadio()
    expect(brief(sent())).toEqual([[RADIO, EVERY, '3003']])
    expect(supervisor.records.size).toBe(1)
    vi.advanceTimersByTime(10_000)
    expect(brief(sent())).toEqual([[RADIO, EVERY, '3003']])
    store.setThemeList([])
    supervisor.initRadio()
    vi.advanceTimersByTime(20_000)
    expect([sent(), supervisor.records.size]).toEqual([[], 0])
  })
})

describe('boards and projects listed in several rooms', () => {
  // Room C lists board 258 of project 1001 too.
  const roomC = (): Theme => ({ ...roomB(), themeName: 'Room C', projectInfoArr: [{ projectId: '1001', coreIdArr: [{ coreId: 258 }] }] })

  it('a board listed in two rooms is discovered, asked and heartbeated once; silent, it goes offline in both', () => {
    expect(brief(load(roomA(), roomC()))).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
    online(B1, 258, '1001')
    expect(brief(sent())).toEqual([
      [ACK, B1, '1001'],
      [HEART, B1, '1001'],
      [DATA, B1, '1001'],
    ])
    expect([board(258).idLine, boardIn(1, 258).idLine]).toEqual([true, true])
    advanceAcked(8_000, { [B1]: '1001' })
    const beats = sent().filter((f) => f.type !== RADIO)
    expect([new Set(beats.map((f) => f.id)).size, new Set(beats.map((f) => f.type))]).toEqual([2, new Set([HEART])])
    // From now on it answers nothing: the give-up takes it offline in both rooms.
    vi.advanceTimersByTime(6_000)
    expect([board(258).idLine, boardIn(1, 258).idLine, boardIn(1, 258).url]).toEqual([false, false, ''])
    sent()
    vi.advanceTimersByTime(8_000)
    expect(sent().filter((f) => f.type === HEART)).toEqual([])
  })

  it('a rediscovery within 10 s sends at once and restarts the period: one discovery per project', () => {
    load(roomA(), roomC())
    vi.advanceTimersByTime(3_000)
    supervisor.initRadio()
    expect(brief(sent())).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
    vi.advanceTimersByTime(9_999)
    expect(sent()).toEqual([])
    vi.advanceTimersByTime(1)
    expect(brief(sent())).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
  })
})

describe('a new theme list (another console started, or the shop changed)', () => {
  const B4 = '10.77.0.14:8701'
  const docOf = (...rooms: [number, Theme][]) => ({
    shopInfo: { id: 1 },
    shopGroupsInfo: rooms.map(([id, room]) => ({ id, pcConfig: null, defaultPcConfig: JSON.stringify(room) })),
  })
  /** Parses the document and starts supervising it, as start-up does. */
  function start(doc: ReturnType<typeof docOf>) {
    expect(store.parseUIConfig(doc)).toBe(true)
    supervisor.initRadio()
  }
  const journaled = () => appended.map(({ kind, data }) => [kind, data?.outcome, data?.value])

  it('keeps the unacknowledged commands: resent to their board until acknowledged, journaled once', async () => {
    const doc = docOf([11, roomA()], [12, roomB()])
    start(doc)
    online(B1, 258, '1001')
    ackQueued({ [B1]: '1001' })
    followCommands()
    supervisor.sendRelay(theme().relayList[1]!, 255)
    const [command] = sent().filter((f) => f.type === OUTPUT)
    vi.advanceTimersByTime(1_000)
    start(docOf([11, roomA()], [12, roomB()]))
    sent()
    vi.advanceTimersByTime(500)
    expect(sent().filter((f) => f.id === command!.id).map((f) => f.to)).toEqual([B1])
    fromBoard(B1, boardFrame.ack(command!.id), '1001')
    await Promise.resolve()
    const record = commands.commandList.find((c) => c.messageId === command!.id)!
    expect([record.state, journaled()]).toEqual(['acknowledged', [['command', 'acknowledged', 255]]])
    vi.advanceTimersByTime(5_000)
    expect(sent().filter((f) => f.id === command!.id)).toEqual([])
  })

  it('a shop change that drops a project: its commands are given up, journaled once, and nothing under its key is opened, acknowledged or sent after', async () => {
    start(docOf([11, roomA()], [12, roomB()]))
    online(B4, 261, '3003')
    ackQueued({ [B4]: '3003' })
    followCommands()
    supervisor.sendGame(theme(1).gameList[1]!, 100)
    const [command] = sent().filter((f) => f.type === STAGE)
    start(docOf([11, roomA()]))
    await Promise.resolve()
    const record = commands.commandList.find((c) => c.messageId === command!.id)!
    expect([record.state, journaled()]).toEqual(['givenUp', [['command', 'failed', 100]]])
    sent()
    fromBoard(B4, boardFrame.dataAnswer(12345, 9), '3003')
    fromBoard(B4, boardFrame.radioAnswer(261, '3003'), '3003')
    vi.advanceTimersByTime(20_000)
    expect(sent().filter((f) => f.projectId === '3003' || f.to === B4)).toEqual([])
    // Nothing from there was opened: no project is known for the sender.
    expect(supervisor.senders.has(B4)).toBe(false)
    expect(journaled()).toHaveLength(1)
  })
})

describe("the journal's command follower", () => {
  it('journals each operator command once as it settles, given before or after it started, among heartbeats and past the history length', async () => {
    load(roomA())
    const relays = theme().relayList
    let id = 0
    const give = (entry?: Entry, value?: number) =>
      commands.addCommand({ messageId: ++id, type: entry ? OUTPUT : HEART, url: B1, projectId: '1001', state: 'sent', resends: 0, sentAt: 0, value }, entry)
    const journaled = () => appended.map(({ data }) => data?.value)
    const early = give(relays[0], 1)
    give()
    followCommands()
    const heartbeats = () => Array.from({ length: COMMAND_HISTORY + 10 }, () => give())
    heartbeats()
    const second = give(relays[1], 2)
    heartbeats()
    const third = give(relays[2], 3)
    give()
    for (const record of [third, early, second]) record.state = 'acknowledged'
    await Promise.resolve()
    expect(journaled()).toEqual([3, 1, 2])
    give(relays[3], 4).state = 'givenUp'
    heartbeats()
    await Promise.resolve()
    expect(journaled()).toEqual([3, 1, 2, 4])
    // Each command's watcher is released once it settled: a record changed after is not journaled again.
    for (const record of [third, early]) {
      record.state = 'sent'
      await Promise.resolve()
      record.state = 'acknowledged'
      await Promise.resolve()
    }
    expect(journaled()).toEqual([3, 1, 2, 4])
  })
})

describe('showing and re-initialising themes', () => {
  it('showing another theme resets nothing; initRadio re-initialises the shown theme only', () => {
    load(roomA(), roomB())
    online(B1, 258, '1001')
    online('10.77.0.14:8701', 261, '3003')
    sent()
    store.setCurrTheme(1)
    expect([sent(), board(258).idLine, boardIn(1, 261).idLine]).toEqual([[], true, true])
    supervisor.initRadio()
    expect(brief(sent())).toEqual([[RADIO, EVERY, '3003']])
    expect([board(258).idLine, board(258).url, boardIn(1, 261).idLine, theme(1).gameList[0]!.url]).toEqual([true, B1, false, ''])
    // Room A's heartbeats go on.
    vi.advanceTimersByTime(4_000)
    expect(sent().filter((f) => f.type === HEART).map((f) => f.to)).toContain(B1)
  })
})

describe('retransmission', () => {
  it('resends an unacknowledged frame ten times, one per 500 ms pass; the eleventh pass gives up and re-initialises its theme', () => {
    load(roomA())
    online(B1, 258, '1001')
    online(B3, 260, '20020')
    const [heartbeat] = sent().filter((f) => f.type === HEART && f.to === B1)
    vi.advanceTimersByTime(5_499)
    expect(sent().filter((f) => f.id === heartbeat!.id)).toHaveLength(10)
    expect(board(258).idLine).toBe(true)
    const record = commands.commandList.find((c) => c.messageId === heartbeat!.id)!
    expect([record.state, record.resends]).toEqual(['resent', 10])

    vi.advanceTimersByTime(1)
    expect([board(258).idLine, board(258).url, board(260).idLine, theme().gameList[0]!.url]).toEqual([false, '', false, ''])
    expect(brief(sent())).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
    expect([record.state, record.resends]).toEqual(['givenUp', 10])
    expect(queueOf()).toEqual([])
    // Lost, not unknown: the operator sees them offline at once.
    expect(Object.values(supervisor.recordOf(theme())!.view.boards)).toEqual(['offline', 'offline', 'offline'])
    // No resends and no heartbeats until a board answers again; discovery goes on.
    vi.advanceTimersByTime(20_000)
    expect(brief(sent())).toEqual(Array(2).fill([[RADIO, EVERY, '1001'], [RADIO, EVERY, '20020']]).flat())
  })

  it('an acknowledgement clears what it echoes, only from the address the frame went to', () => {
    load(roomA())
    vi.setSystemTime(1_000_000)
    online(B1, 258, '1001')
    const [heartbeat, request] = sent().filter((f) => f.type !== ACK)
    vi.setSystemTime(1_000_040)
    fromBoard(B2, boardFrame.ack(heartbeat!.id), '1001')
    fromBoard(B1, boardFrame.ack(request!.id), '1001')
    expect(brief(sent())).toEqual([])
    vi.advanceTimersByTime(500)
    expect(sent().map((f) => f.id)).toEqual([heartbeat!.id])

    fromBoard(B1, boardFrame.ack(heartbeat!.id), '1001')
    vi.advanceTimersByTime(3_000)
    expect(sent()).toEqual([])
    const state = (id: number) => commands.commandList.filter((c) => c.messageId === id).map((c) => [c.state, c.resends])
    expect([state(heartbeat!.id), state(request!.id)]).toEqual([[['acknowledged', 1]], [['acknowledged', 0]]])
    expect(commands.boardLinks[B1]).toEqual({ lastHeard: 1_000_540, heartRoundTrip: 540 })
  })

  it('a pass stops at the first entry that has had its resends: those before it are resent, those after it dropped', () => {
    load(roomA())
    const record = supervisor.recordOf(theme())!
    const frames = [1, 2, 3].map((id) => tools.buildHeart(100 + id))
    for (const frame of frames) supervisor.addCycleSend(B1, frame, '1001', record)
    queueOf()[1]!.count = 10
    supervisor.cycleSend(record)
    vi.advanceTimersByTime(500)
    expect(sent().map((f) => [f.type, f.id])).toEqual([
      [HEART, 101],
      [RADIO, 3],
      [RADIO, 4],
    ])
    expect(commands.commandList.map((c) => [c.messageId, c.state, c.resends])).toEqual([
      [101, 'givenUp', 1],
      [102, 'givenUp', 0],
      [103, 'givenUp', 0],
    ])
    vi.advanceTimersByTime(5_000)
    expect(sent().filter((f) => f.type === HEART)).toEqual([])
  })

  it('a command queued while the timer is stopped is sent once, then waits until the next board comes online', () => {
    load(roomA())
    const relay = theme().relayList[1]!
    relay.url = B1
    supervisor.sendRelay(relay, 255)
    const [command] = sent()
    expect([command!.type, command!.to, command!.hex.split(' ').slice(14, 18)]).toEqual([OUTPUT, B1, ['01', '02', '02', 'FF']])
    vi.advanceTimersByTime(10_000)
    expect(sent().filter((f) => f.type !== RADIO)).toEqual([])
    // The entry's state waits for the board's report.
    expect(relay.currStage).toBe(0)

    online(B2, 259, '1001')
    sent()
    vi.advanceTimersByTime(500)
    expect(sent().filter((f) => f.id === command!.id)).toHaveLength(1)
  })

  it("an unacknowledged frame gives up its own theme, not the one on screen", () => {
    load(roomA(), roomB())
    online(B1, 258, '1001')
    online('10.77.0.14:8701', 261, '3003')
    sent()
    store.setCurrTheme(1)
    // Room B's board acknowledges everything; room A's does not.
    advanceAcked(5_400, { '10.77.0.14:8701': '3003' })
    expect(board(258).idLine).toBe(true)
    advanceAcked(200, { '10.77.0.14:8701': '3003' })
    expect([board(258).idLine, board(258).url, boardIn(1, 261).idLine]).toEqual([false, '', true])
    expect(brief(sent().filter((f) => f.type === RADIO))).toEqual([
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
    // Room B's heartbeats go on, room A's stopped with its reset.
    advanceAcked(8_000, { '10.77.0.14:8701': '3003' })
    const hearts = sent().filter((f) => f.type === HEART)
    expect([hearts.some((f) => f.to === B1), hearts.some((f) => f.to === '10.77.0.14:8701')]).toEqual([false, true])
  })

  it('a command that failed stays marked until the next command on that tile', async () => {
    const { entryStatus } = await import('../src/utils/shopStatus')
    load(roomA())
    online(B1, 258, '1001')
    ackQueued({ [B1]: '1001' })
    const relay = theme().relayList[0]!
    const other = theme().relayList[1]!
    supervisor.sendRelay(relay, 255)
    expect(entryStatus(relay)).toEqual({ link: 'online', command: 'pending' })
    // The board answers nothing from now on: ten resends, then the give-up.
    vi.advanceTimersByTime(5_500)
    expect(entryStatus(relay)).toEqual({ link: 'offline', command: 'failed' })
    expect(entryStatus(other).command).toBeUndefined()
    vi.advanceTimersByTime(30_000)
    expect(entryStatus(relay).command).toBe('failed')
    online(B1, 258, '1001')
    ackQueued({ [B1]: '1001' })
    expect(entryStatus(relay)).toEqual({ link: 'online', command: 'failed' })
    supervisor.sendRelay(relay, 0)
    expect(entryStatus(relay).command).toBe('pending')
    ackQueued({ [B1]: '1001' })
    expect(entryStatus(relay).command).toBeUndefined()
  })
})

describe('decryption and acknowledgement', () => {
  it('a frame is opened under the project last seen at its address, else by trial over the shop', () => {
    load(roomA(), roomB())
    fromBoard(B1, boardFrame.ack(5), '1001')
    expect(supervisor.senders.get(B1)).toBe('1001')
    // A board of another project at a known address: the known key fails, the trial opens it.
    fromBoard(B1, boardFrame.dataAnswer(12345, 9), '3003')
    expect([supervisor.senders.get(B1), brief(sent())]).toEqual(['3003', [[ACK, B1, '3003']]])
  })

  it('a project that makes no key is left out of the trial, said once: the projects after it, in any room, are heard', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const BAD = '1234567890123456789'
    const withBad = () => load({ ...roomA(), projectInfoArr: [{ projectId: '1001', coreIdArr: [] }, { projectId: BAD, coreIdArr: [] }] }, roomB())
    withBad()
    for (const address of [B2, B3]) fromBoard(address, boardFrame.dataAnswer(12345, 9), '3003')
    const heard = brief(sent())
    // The same shop again, as when another console connects: heard still, and not said twice.
    withBad()
    fromBoard(B2, boardFrame.dataAnswer(12345, 9), '3003')
    expect([error.mock.calls.length, heard, brief(sent())]).toEqual([
      1,
      [
        [ACK, B2, '3003'],
        [ACK, B3, '3003'],
      ],
      [[ACK, B2, '3003']],
    ])
  })

  it('the number 1001 and the text "1001" are two keys: each is discovered and each opens its boards\' frames', () => {
    const numbered: Theme = { ...roomB(), projectInfoArr: [{ projectId: 1001 as unknown as string, coreIdArr: [{ coreId: 262 }] }] }
    store.setThemeList([roomA(), numbered])
    supervisor.initRadio()
    expect(out.filter((f) => f.to === EVERY).map((f) => f.projectId)).toEqual(['1001', '20020', 1001])
    out.length = 0
    fromBoard(B1, boardFrame.dataAnswer(12345, 9), '1001')
    fromBoard(B2, boardFrame.dataAnswer(12345, 9), 1001)
    expect(out.map((f) => [f.to, f.projectId])).toEqual([
      [B1, '1001'],
      [B2, 1001],
    ])
  })

  it('the acknowledgement is the supervisor\'s, under the key that opened the frame, for a frame of any theme', () => {
    load(roomA(), roomB())
    fromBoard('10.77.0.14:8701', boardFrame.radioAnswer(261, '3003'), '3003')
    expect(brief(sent()).slice(0, 1)).toEqual([[ACK, '10.77.0.14:8701', '3003']])
    expect(boardIn(1, 261).idLine).toBe(true)
  })
})

describe('reports from the boards', () => {
  beforeEach(() => {
    load(roomA(), roomB())
    online(B1, 258, '1001')
    online(B3, 260, '20020')
    ackQueued({ [B1]: '1001', [B3]: '20020' })
    sent()
  })
  const stages = (list: 'gameList' | 'relayList' | 'musicList' | 'combList', index = 0) => store.themeList[index]![list].map((e) => e.currStage)

  it('a stage (data kind 4) reaches the games and combinations of that address in every theme; other kinds are ignored', () => {
    fromBoard(B1, boardFrame.dataAnswer(12345, 7), '1001')
    fromBoard(B3, boardFrame.dataAnswer(42345, 9), '20020')
    expect([stages('gameList'), stages('combList'), stages('gameList', 1)]).toEqual([[7], [9], [7, 0]])
    fromBoard(B1, boardFrame.dataAnswer(12345, 8, 0x05), '1001')
    expect(stages('gameList')).toEqual([7])
    expect(brief(sent())).toEqual([
      [ACK, B1, '1001'],
      [ACK, B3, '20020'],
      [ACK, B1, '1001'],
    ])
  })

  it('a peripheral state updates the audio and relay entries of its unit and sender at once, in every theme', () => {
    theme().relayList[2]!.currStage = 5
    const tile = computed(() => theme().relayList[1]!.currStage)
    expect(tile.value).toBe(0)
    fromBoard(B1, boardFrame.peripheral(1, [162, 3, 4]), '1001')
    expect(tile.value).toBe(3)
    // Port 9 lies beyond the last state byte and keeps its state; unit 2 is another unit.
    expect([stages('relayList'), stages('relayList', 1)]).toEqual([[162, 3, 5, 0], [3]])
    const audio = theme().musicList[0]!
    expect([audio.currStage, audio.currDirx, audio.currNumx]).toEqual([162, 3, 4])

    // Too short for an audio unit: only port 1 is read.
    fromBoard(B1, boardFrame.peripheral(1, [0]), '1001')
    expect(stages('relayList')).toEqual([0, 3, 5, 0])
    expect(audio.currStage).toBe(162)
    fromBoard(B3, boardFrame.peripheral(1, [9, 9]), '20020')
    expect(stages('relayList')).toEqual([0, 3, 5, 0])
  })

  it("a re-initialise frame resets its sender's theme only and rediscovers it", () => {
    store.setCurrTheme(1)
    fromBoard(B1, boardFrame.peripheral(1, [162, 3, 4]), '1001')
    sent()
    fromBoard(B3, boardFrame.reinit(), '20020')
    expect(brief(sent())).toEqual([
      [ACK, B3, '20020'],
      [RADIO, EVERY, '1001'],
      [RADIO, EVERY, '20020'],
    ])
    expect([board(258).idLine, board(260).url, stages('relayList'), theme().relayList.map((e) => e.url)]).toEqual([
      false,
      '',
      [0, 0, 0, 0],
      ['', '', '', ''],
    ])
    expect([theme().musicList[0]!.currDirx, stages('relayList', 1), theme(1).relayList[0]!.url]).toEqual([3, [3], B1])
    vi.advanceTimersByTime(8_000)
    expect(sent().filter((f) => f.type === HEART).map((f) => f.to)).not.toContain(B1)
  })

  it('a datagram of a project the shop does not list is neither acknowledged nor applied', () => {
    const before = JSON.stringify(store.themeList)
    const heard = { ...commands.boardLinks }
    vi.spyOn(console, 'error').mockImplementation(() => {})
    for (const frame of [boardFrame.dataAnswer(12345, 42), boardFrame.peripheral(1, [162, 3, 4]), boardFrame.reinit()]) {
      fromBoard('10.77.0.15:8701', frame, '4004')
      fromBoard(B1, frame, '4004')
    }
    expect(out).toEqual([])
    expect(JSON.stringify(store.themeList)).toBe(before)
    expect(commands.boardLinks).toEqual(heard)
  })

  it('an acknowledgement is never answered', () => {
    fromBoard(B1, boardFrame.ack(12345), '1001')
    expect(out).toEqual([])
  })
})
