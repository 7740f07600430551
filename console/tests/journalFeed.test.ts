import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useStore } from '../src/stores/console'
import { useJournal } from '../src/stores/journal'
import { useJournalChannel } from '../src/stores/journalChannel'
import { isEcho } from '../src/utils/journal/echo'
import { boardNews, commandEvent, followCommand, followRooms } from '../src/utils/journal/feed'
import { useCommands } from '../src/stores/commands'
import { useSupervisor } from '../src/stores/supervisor'
import type { JournalEvent } from '../src/utils/journal/types'
import type { Theme } from '../src/utils/tools'
import { holdRooms } from './rooms-held'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const RESULTS = [
  { stage: 1, label: 'Waiting' },
  { stage: 3, label: 'Hint' },
  { stage: 100, label: 'Solved' },
]
const theme = (name: string) =>
  JSON.stringify({
    themeName: name,
    projectInfoArr: [{ projectId: '1001', coreIdArr: [{ coreId: 258, serialNumber: 'SN258' }] }],
    gameList: [
      { id: 1, systemId: 1, projectId: '1001', coreId: 258, name: 'Lock', finishResult: RESULTS },
      { id: 2, systemId: 2, projectId: '1001', coreId: 258, name: 'Chest', finishResult: RESULTS },
    ],
    relayList: [],
    musicList: [],
    combList: [],
  })

let appended: Record<string, unknown>[]
let ts = 1_000_000
/** The backend: stamps each append and answers it to this console. */
function backend() {
  useJournalChannel().setSender((action, value) => {
    if (action !== 'appendJournal') return false
    appended.push(value)
    // The answer comes back as text, as over the channel: parsed afresh, sharing nothing with what was sent.
    const answer = JSON.stringify({ invokeMethod: action, value: { success: true, event: { ...value, ts: ++ts } } })
    queueMicrotask(() => useJournalChannel().onAnswer(JSON.parse(answer)))
    return true
  })
}

beforeEach(() => {
  setActivePinia(createPinia())
  appended = []
  backend()
  useStore().parseUIConfig({ shopInfo: { id: 5 }, shopGroupsInfo: [{ id: 70, pcConfig: null, defaultPcConfig: theme('Room A') }] })
})

const room = (): Theme => useStore().themeList[0]!
/** Room A supervised, with its boards and entries as the fixture has them (supervision starts with a reset). */
function supervised() {
  const supervisor = useSupervisor()
  supervisor.initRadio()
  Object.assign(room(), JSON.parse(theme('Room A')))
  return supervisor.recordOf(room())!
}
const settle = async () => {
  await nextTick()
  await Promise.resolve()
  await nextTick()
}

describe('journaled by itself', () => {
  it('stages reported, from and to with labels; the first game leaving waiting starts the clock when the room asks', async () => {
    const journal = useJournal()
    holdRooms('5', { '70': { autoStart: true, gameLength: 45 * 60_000 } })
    journal.setLoaded(true)
    followRooms()
    room().gameList[0]!.currStage = 1
    await settle()
    room().gameList[0]!.currStage = 3
    await settle()
    // A re-initialisation writes 0: no report, nothing journaled.
    room().gameList[0]!.currStage = 0
    await settle()
    room().gameList[0]!.currStage = 3
    await settle()
    expect(appended).toEqual([
      { theme: '70', kind: 'stage', data: { list: 'gameList', id: 1, name: 'Lock', to: 1, toLabel: 'Waiting' } },
      { theme: '70', kind: 'stage', data: { list: 'gameList', id: 1, name: 'Lock', from: 1, fromLabel: 'Waiting', to: 3, toLabel: 'Hint' } },
      { theme: '70', kind: 'clock', data: { op: 'start', gameLength: 45 * 60_000, auto: true } },
    ])
    await settle()
    expect(journal.clockOf('70').phase).toBe('running')
  })

  it('the final game reporting success ends a game on as escaped; not while no game is on, nor another game\'s success', async () => {
    const journal = useJournal()
    holdRooms('5', { '70': { finalEntry: '2' } })
    journal.setLoaded(true)
    followRooms()
    room().gameList[1]!.currStage = 100
    await settle()
    // No game on: the report alone is journaled.
    expect(appended.map((e) => e.kind)).toEqual(['stage'])
    journal.add({ ts: 10, theme: '70', kind: 'clock', op: 'start', gameLength: 3_600_000 })
    room().gameList[1]!.currStage = 3
    room().gameList[0]!.currStage = 100
    await settle()
    room().gameList[1]!.currStage = 100
    await settle()
    expect(appended.slice(1)).toEqual([
      expect.objectContaining({ kind: 'stage', data: expect.objectContaining({ id: 1, to: 100 }) }),
      expect.objectContaining({ kind: 'stage', data: expect.objectContaining({ id: 2, to: 3 }) }),
      expect.objectContaining({ kind: 'stage', data: expect.objectContaining({ id: 2, to: 100 }) }),
      { theme: '70', kind: 'clock', data: { op: 'escape' } },
    ])
  })

  it('after a reload, what the journal holds is not journaled again', async () => {
    const journal = useJournal()
    journal.addRead([
      { ts: 5, theme: '70', kind: 'stage', list: 'gameList', id: 2, to: 100 },
      { ts: 6, theme: '70', kind: 'board', coreId: 258, online: true },
    ])
    followRooms()
    room().gameList[1]!.currStage = 100
    room().projectInfoArr[0]!.coreIdArr[0]!.idLine = true
    await settle()
    // Not before the read-back has ended.
    expect(appended).toEqual([])
    journal.setLoaded(true)
    await settle()
    expect(appended).toEqual([])
    const record = supervised()
    room().gameList[1]!.currStage = 3
    room().projectInfoArr[0]!.coreIdArr[0]!.idLine = false
    record.view.boards = { '1001/258': 'offline' }
    await settle()
    expect(appended.map((v) => [v.kind, v.data])).toEqual([
      ['stage', { list: 'gameList', id: 2, name: 'Chest', from: 100, fromLabel: 'Solved', to: 3, toLabel: 'Hint' }],
      ['board', { coreId: 258, project: '1001', serial: 'SN258', online: false }],
    ])
  })

  it('a board not yet found is neither; found, lost after its resends, found again: each journaled once', async () => {
    useJournal().setLoaded(true)
    const record = supervised()
    followRooms()
    const board = room().projectInfoArr[0]!.coreIdArr[0]!
    record.view.boards = { '1001/258': 'unknown' }
    await settle()
    expect(appended).toEqual([])
    board.idLine = true
    await settle()
    board.idLine = false
    record.view.boards = { '1001/258': 'offline' }
    await settle()
    // A rediscovery makes it unknown again: no news; then found.
    record.view.boards = { '1001/258': 'unknown' }
    await settle()
    board.idLine = true
    await settle()
    expect(appended.map((v) => v.data)).toEqual([
      { coreId: 258, project: '1001', serial: 'SN258', online: true },
      { coreId: 258, project: '1001', serial: 'SN258', online: false },
      { coreId: 258, project: '1001', serial: 'SN258', online: true },
    ])
  })

  it.each([
    ['unknown', undefined, undefined, false],
    ['online', undefined, undefined, true],
    ['offline', undefined, undefined, true],
    ['online', undefined, true, false],
    ['offline', undefined, false, false],
    ['online', true, false, false],
    ['offline', true, undefined, true],
  ] as const)('a board %s, seen before %s, journaled %s: news %s', (link, seen, journaled, news) => {
    expect(boardNews(link, seen, journaled)).toBe(news)
  })

  it.each([
    ['acknowledged', 'acknowledged', 2, { outcome: 'acknowledged', resends: 2, value: 100, label: 'Solved' }],
    ['given up', 'givenUp', 10, { outcome: 'failed', resends: 10, value: 100, label: 'Solved' }],
  ] as const)('a command %s', (_, state, resends, fields) => {
    const entry = room().gameList[0]!
    const event = commandEvent('70', 'gameList', entry, { messageId: 9, type: 0x0007, url: 'x', projectId: '1001', state, resends, sentAt: 77 }, 100)
    expect(event).toEqual({ theme: '70', kind: 'command', id: 1, name: 'Lock', list: 'gameList', messageId: 9, type: 7, sentAt: 77, ...fields })
  })
})

describe('commands journaled once settled', () => {
  it.each([
    ['acknowledged', 'acknowledged', 'acknowledged'],
    ['given up', 'givenUp', 'failed'],
  ] as const)('%s', async (_, state, outcome) => {
    const relay = { id: 9, coreId: 258, name: 'Door', url: 'x' }
    room().relayList.push(relay)
    const entry = room().relayList[0]!
    const record = useCommands().addCommand({ messageId: 5, type: 8, url: 'x', projectId: '1001', state: 'sent', resends: 0, sentAt: 1, value: 255 }, entry)
    followCommand(record, entry)
    record.state = 'resent'
    record.resends = 3
    await settle()
    expect(appended).toEqual([])
    record.state = state
    await settle()
    record.state = 'acknowledged'
    await settle()
    expect(appended.map((v) => [v.theme, v.kind, (v.data as Record<string, unknown>).outcome, (v.data as Record<string, unknown>).list, (v.data as Record<string, unknown>).name])).toEqual([
      ['70', 'command', outcome, 'relayList', 'Door'],
    ])
  })
})

describe('echoes of another console', () => {
  const room7 = (...events: [number, Record<string, unknown>][]): JournalEvent[] => events.map(([ts, f]) => ({ ts, theme: '7', kind: 'stage', list: 'gameList', ...f }))
  it.each([
    ['the same report within 3 s', room7([1000, { id: 1, to: 3 }]), { id: 1, to: 3 }, 2500, true],
    ['the same report later', room7([1000, { id: 1, to: 3 }]), { id: 1, to: 3 }, 5000, false],
    ['another stage', room7([1000, { id: 1, to: 3 }]), { id: 1, to: 4 }, 1500, false],
    ['back to a stage after another', room7([1000, { id: 1, to: 3 }], [1200, { id: 1, to: 4 }]), { id: 1, to: 3 }, 1500, false],
    ['another game', room7([1000, { id: 1, to: 3 }]), { id: 2, to: 3 }, 1500, false],
  ])('%s', (_, held, fields, at, echo) => {
    expect(isEcho(held, { ts: at, theme: '7', kind: 'stage', list: 'gameList', ...fields })).toBe(echo)
  })

  it('two consoles journal one report: each holds it once', () => {
    const journal = useJournal()
    journal.add({ ts: 100, theme: '7', kind: 'board', coreId: 258, online: false })
    journal.add({ ts: 101, theme: '7', kind: 'board', coreId: 258, online: false })
    expect(journal.roomEvents('7')).toHaveLength(1)
  })
})
