import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useJournal } from '../src/stores/journal'
import { useRoomSettings } from '../src/stores/roomSettings'
import { readSettings } from '../src/utils/journal/settings'
import { notify } from '../src/utils/notify'
import { DEFAULT_ROOM, readRoom, roomProblem, type RoomSettings } from '../src/utils/roomSettings/shape'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const MIN = 60_000
let sent: [string, Record<string, unknown>][]
let kept: [string, RoomSettings][]

beforeEach(() => {
  setActivePinia(createPinia())
  vi.mocked(notify).mockClear()
  sent = []
  kept = []
  const rooms = useRoomSettings()
  rooms.setSender((action, value) => {
    sent.push([action, value])
    return true
  })
  rooms.setHistory((theme, room) => kept.push([theme, room]))
})

/** The backend's answer to the last request sent, as every console receives it. */
function answerLast(settings: unknown, success = true) {
  const [action, value] = sent[sent.length - 1]!
  useRoomSettings().onAnswer({ invokeMethod: action, value: { success, shop: value.shop, settings, request: value.request } })
}

describe('room settings store', () => {
  it('seeds a shop the backend holds nothing for once, from the newest of the journal and the page copy', () => {
    const journal = useJournal()
    const rooms = useRoomSettings()
    journal.add({ ts: 50, theme: '7', kind: 'settings', gameLength: 20 * MIN })
    journal.add({ ts: 60, theme: '9', kind: 'settings', gameLength: 45 * MIN, autoStart: true, hintStages: { '2': [3, 1] } })
    journal.setStoredSettings(new Map([['7', readSettings({ gameLength: 90 * MIN, ts: 100 })], ['9', readSettings({ gameLength: 30 * MIN, ts: 10 })]]))
    rooms.load('5')
    expect(sent).toEqual([['readRoomSettings', { shop: '5', request: expect.any(String) }]])
    expect(rooms.seed(journal.settings)).toBe(false) // not answered yet
    answerLast(null)
    expect(rooms.unseeded).toBe(true)
    expect(rooms.seed(journal.settings)).toBe(true)
    expect(sent[1]).toEqual([
      'saveRoomSettings',
      {
        shop: '5',
        request: expect.any(String),
        rooms: {
          '7': { ...DEFAULT_ROOM, gameLength: 90 * MIN },
          '9': { ...DEFAULT_ROOM, gameLength: 45 * MIN, autoStart: true, hintStages: { '2': [1, 3] } },
        },
      },
    ])
    expect(rooms.seed(journal.settings)).toBe(false)
    answerLast({ rooms: sent[1]![1].rooms })
    expect(rooms.settingsOf('9').gameLength).toBe(45 * MIN)
    expect(journal.settingsOf('9').autoStart).toBe(true)
    expect(kept).toEqual([]) // the seed journals nothing: the events are there already
  })

  it('a shop the backend holds settings for is not seeded', () => {
    const rooms = useRoomSettings()
    rooms.load('5')
    answerLast({ rooms: { '7': { gameLength: 40 * MIN } } })
    expect(rooms.unseeded).toBe(false)
    expect(rooms.seed(new Map([['7', readSettings({ gameLength: 90 * MIN })]]))).toBe(false)
    expect(rooms.settingsOf('7')).toEqual({ ...DEFAULT_ROOM, gameLength: 40 * MIN })
    expect(rooms.settingsOf('8')).toEqual(DEFAULT_ROOM)
  })

  it("takes every console's saved answer at once and journals only its own saves", () => {
    const rooms = useRoomSettings()
    rooms.load('5')
    answerLast({ rooms: {} })
    const other = (value: Record<string, unknown>) => rooms.onAnswer({ invokeMethod: 'saveRoomSettings', value: { shop: '5', request: 'rs-other-1', ...value } })
    other({ success: true, settings: { rooms: { '7': { hintBudget: 5 } }, shopName: 'Nine' } })
    expect(rooms.settingsOf('7').hintBudget).toBe(5)
    expect(rooms.shopName).toBe('Nine')
    other({ success: false, error: 'invalid', message: 'no' })
    other({ success: true, shop: '6', settings: { rooms: {} } })
    expect(rooms.settingsOf('7').hintBudget).toBe(5)
    expect(kept).toEqual([])

    const room = { ...rooms.settingsOf('7'), hintBudget: 2, preparedHints: [{ game: '1', text: '看看桌子下面' }] }
    expect(rooms.saveRoom('7', room)).toBe(true)
    expect(sent[sent.length - 1]).toEqual(['saveRoomSettings', { shop: '5', rooms: { '7': room }, request: expect.any(String) }])
    answerLast({ rooms: { '7': room } })
    expect(kept).toEqual([['7', room]])
    expect(rooms.settingsOf('7')).toEqual(room)
    // Said saved once stored; a refusal (the file full, say) is said too, and changes nothing.
    expect(rooms.saveRoom('7', { ...room, hintBudget: 9 })).toBe(true)
    answerLast(undefined, false)
    expect(vi.mocked(notify).mock.calls).toEqual([
      ['success', 'journal.settingsSaved'],
      ['error', 'journal.settingsNotSaved'],
    ])
    expect(rooms.settingsOf('7').hintBudget).toBe(2)
  })

  it('a room that breaks the backend rules is not sent', () => {
    const rooms = useRoomSettings()
    rooms.load('5')
    const before = sent.length
    expect(rooms.saveRoom('7', { ...DEFAULT_ROOM, hintBudget: 100 })).toBe(false)
    expect(sent.length).toBe(before)
  })
})

describe('room settings shape', () => {
  const hints = (n: number, length: number) => Array.from({ length: n }, () => ({ game: '1', text: '线'.repeat(length) }))
  it.each([
    ['the defaults', {}, undefined],
    ['a length of 1.5 minutes', { gameLength: 90_000 }, 'gameLength'],
    ['a length of 601 minutes', { gameLength: 601 * MIN }, 'gameLength'],
    ['a warning of 1.5 s', { warningTime: 1500 }, 'warningTime'],
    ['a negative idle time', { idleTime: -1000 }, 'idleTime'],
    ['half a hint', { hintBudget: 2.5 }, 'hintBudget'],
    ['stage 256', { hintStages: { '1': [256] } }, 'hintStages'],
    ['100 hints of 500 characters', { preparedHints: hints(100, 500) }, undefined],
    ['101 hints', { preparedHints: hints(101, 1) }, 'preparedHints'],
    ['a hint of 501 characters', { preparedHints: hints(1, 501) }, 'preparedHints'],
    ['a game id of 65 bytes', { finalEntry: 'x'.repeat(65) }, 'finalEntry'],
    ['French', { language: 'fr' }, 'language'],
  ])('%s: %s', (_name, change, problem) => {
    expect(roomProblem({ ...DEFAULT_ROOM, ...change } as RoomSettings)).toBe(problem)
  })

  it('reads what the backend stored, defaults for what is missing or bad', () => {
    expect(readRoom({ gameLength: 45 * MIN, hintBudget: 'x', hintStages: { '1': [4, 2, 4] }, preparedHints: [{ text: 'a' }, 5], language: 'en' })).toEqual({
      ...DEFAULT_ROOM,
      gameLength: 45 * MIN,
      hintStages: { '1': [2, 4] },
      preparedHints: [{ game: '', text: 'a' }],
      language: 'en',
    })
  })
})
