import { describe, expect, it } from 'vitest'
import { copyTally, lastSessions, roomSessions, SESSIONS_SHOWN, tallyEvent, tallyEvents } from '../src/utils/journal/sessions'
import {
  DEFAULT_SETTINGS,
  latestSettings,
  loadStoredSettings,
  newerSettings,
  readSettings,
  storeSettings,
  type RoomSettings,
} from '../src/utils/journal/settings'
import type { JournalEvent } from '../src/utils/journal/types'

const T0 = 1_765_800_000_000
const MIN = 60_000
const at = (s: number, kind: string, fields: Record<string, unknown> = {}): JournalEvent => ({ ts: T0 + s * 1000, theme: '7', kind, ...fields })
const clock = (s: number, op: string, fields: Record<string, unknown> = {}) => at(s, 'clock', { op, ...fields })
const stage = (s: number, id: number, from: number, to: number) => at(s, 'stage', { id, from, to })
const command = (s: number, outcome: string) => at(s, 'command', { outcome })

const hintsOn = (hintStages: Record<string, number[]>): RoomSettings => ({ ...DEFAULT_SETTINGS, hintStages })
const sessionsIn = (events: JournalEvent[], settings: RoomSettings) => roomSessions(tallyEvents(events), settings)

describe('sessions', () => {
  it('a session runs from start to reset and counts what happened in it', () => {
    const events = [
      stage(-50, 12345, 1, 3), // before the start: no session to count it in
      command(-40, 'failed'),
      clock(0, 'start', { gameLength: 45 * MIN }),
      stage(60, 12345, 1, 3), // hint stage of game 12345
      stage(70, 22345, 1, 3), // stage 3 is no hint for game 22345
      stage(80, 12345, 3, 100),
      stage(81, 12345, 100, 100), // reported again: not solved twice
      command(90, 'acknowledged'),
      command(95, 'failed'),
      clock(100, 'pause'),
      clock(400, 'resume'),
      stage(500, 22345, 3, 100),
      clock(1000, 'reset'),
      stage(1100, 22345, 100, 1), // after the reset
      command(1200, 'failed'),
    ]
    expect(sessionsIn(events, hintsOn({ '12345': [3, 4] }))).toEqual([
      { startedAt: T0, endedAt: T0 + 1_000_000, length: 700_000, gameLength: 45 * MIN, solved: 2, hints: 1, hintsSent: 0, failed: 1 },
    ])
  })

  it('no stage marked as a hint: hints are not counted', () => {
    const events = [clock(0, 'start'), stage(10, 1, 1, 3), stage(20, 1, 3, 4), clock(30, 'reset')]
    // Hints follow the settings of the moment: marking stages later counts the games already played.
    const tally = tallyEvents(events)
    expect(roomSessions(tally, DEFAULT_SETTINGS)[0]?.hints).toBe(0)
    expect(roomSessions(tally, hintsOn({ '1': [3, 4] }))[0]?.hints).toBe(2)
  })

  it('a session still running has no end; a second start inside it opens none', () => {
    const tally = tallyEvents([clock(0, 'start'), clock(10, 'start'), stage(20, 1, 1, 100)])
    expect(roomSessions(tally, DEFAULT_SETTINGS)).toEqual([{ startedAt: T0, length: 0, gameLength: 60 * MIN, solved: 1, hints: 0, hintsSent: 0, failed: 0 }])
    expect(lastSessions(tally, DEFAULT_SETTINGS)).toEqual({ list: [], average: undefined })
  })

  it(`the last ${SESSIONS_SHOWN} ended sessions, newest first, and their average length`, () => {
    const events: JournalEvent[] = []
    // 25 games of 10, 11, ... 34 minutes, and one still running.
    for (let i = 0; i < 25; i++) {
      const start = i * 3600
      events.push(clock(start, 'start'), clock(start + (10 + i) * 60, 'reset'))
    }
    events.push(clock(25 * 3600, 'start'))
    const tally = tallyEvents(events)
    const { list, average } = lastSessions(tally, DEFAULT_SETTINGS)
    expect(list.map((s) => s.length / MIN)).toEqual(Array.from({ length: 20 }, (_, i) => 34 - i))
    expect(average).toBe(((15 + 34) / 2) * MIN)
    // The tally keeps no more than it lists, and the open session beside them.
    expect(tally.ended).toHaveLength(SESSIONS_SHOWN)
    expect(roomSessions(tally, DEFAULT_SETTINGS).at(-1)).toEqual({ startedAt: T0 + 25 * 3600_000, length: 0, gameLength: 60 * MIN, solved: 0, hints: 0, hintsSent: 0, failed: 0 })
  })

  it('counting on from a copy leaves the tally it was copied from as it was', () => {
    const events = [clock(0, 'start'), stage(10, 1, 1, 100), command(20, 'failed')]
    const tally = tallyEvents(events)
    const before = roomSessions(tally, hintsOn({ '1': [100] }))
    const copy = copyTally(tally)
    for (const e of [stage(30, 1, 100, 100), stage(40, 1, 1, 100), command(50, 'failed'), clock(60, 'reset')]) tallyEvent(copy, e)
    expect(roomSessions(tally, hintsOn({ '1': [100] }))).toEqual(before)
    expect(roomSessions(copy, hintsOn({ '1': [100] }))).toEqual([{ startedAt: T0, endedAt: T0 + 60_000, length: 60_000, gameLength: 60 * MIN, solved: 2, hints: 2, hintsSent: 0, failed: 2 }])
  })
})

describe('room settings', () => {
  it.each([
    ['nothing', undefined, { gameLength: 60 * MIN, autoStart: false, hintStages: {}, ts: 0 }],
    ['a whole set', { gameLength: 75 * MIN, autoStart: true, hintStages: { '12345': [4, 3, 3] }, ts: 9 }, { gameLength: 75 * MIN, autoStart: true, hintStages: { '12345': [3, 4] }, ts: 9 }],
    ['a length out of range', { gameLength: 0 }, { gameLength: 60 * MIN, autoStart: false, hintStages: {}, ts: 0 }],
    ['a length of text', { gameLength: '3600000' }, { gameLength: 60 * MIN, autoStart: false, hintStages: {}, ts: 0 }],
    ['auto-start only when true', { autoStart: 'yes' }, { gameLength: 60 * MIN, autoStart: false, hintStages: {}, ts: 0 }],
    ['stages that are no byte, and empty lists, dropped', { hintStages: { a: [256, -1, 2.5, 'x', 7], b: [] } }, { gameLength: 60 * MIN, autoStart: false, hintStages: { a: [7] }, ts: 0 }],
    ['hint stages as a list', { hintStages: [3] }, { gameLength: 60 * MIN, autoStart: false, hintStages: {}, ts: 0 }],
  ])('%s', (_, value, settings) => {
    expect(readSettings(value)).toEqual(settings)
  })

  it('the newest settings event of each room wins; the newer of journal and page copy is taken', () => {
    const events: JournalEvent[] = [
      { ts: 10, theme: '7', kind: 'settings', gameLength: 50 * MIN },
      { ts: 30, theme: '8', kind: 'settings', gameLength: 70 * MIN },
      { ts: 20, theme: '7', kind: 'settings', gameLength: 55 * MIN, autoStart: true },
      { ts: 40, theme: '7', kind: 'clock', op: 'start', gameLength: 5 * MIN },
    ]
    const journaled = latestSettings(events)
    expect([...journaled].map(([room, s]) => [room, s.gameLength / MIN, s.autoStart])).toEqual([
      ['7', 55, true],
      ['8', 70, false],
    ])
    const stored = new Map([
      ['7', readSettings({ gameLength: 90 * MIN, ts: 25 })],
      ['9', readSettings({ gameLength: 30 * MIN, ts: 1 })],
    ])
    const rooms = newerSettings(stored, journaled)
    expect([...rooms].map(([room, s]) => [room, s.gameLength / MIN]).sort()).toEqual([
      ['7', 90],
      ['8', 70],
      ['9', 30],
    ])
  })

  it('the page copy is kept per shop and read back; an unreadable copy is none', () => {
    const kept = new Map<string, string>()
    const storage = { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v) }
    storeSettings(storage, '42', new Map([['7', readSettings({ gameLength: 80 * MIN, hintStages: { '1': [3] }, ts: 5 })]]))
    expect(loadStoredSettings(storage, '42').get('7')).toEqual({ gameLength: 80 * MIN, autoStart: false, hintStages: { '1': [3] }, ts: 5 })
    expect(loadStoredSettings(storage, '43').size).toBe(0)
    kept.set('korvane.rooms.44', '{not json')
    expect(loadStoredSettings(storage, '44').size).toBe(0)
  })
})
