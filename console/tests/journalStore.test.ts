import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, watch } from 'vue'
import { useJournal } from '../src/stores/journal'
import { roomSessions, tallyEvents } from '../src/utils/journal/sessions'
import { readSettings } from '../src/utils/journal/settings'
import type { JournalEvent } from '../src/utils/journal/types'
import { shownRowsOf } from '../src/utils/journal/shownRows'
import { holdRooms } from './rooms-held'

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  useJournal().stopTicking()
  vi.useRealTimers()
})

const MIN = 60_000
const e = (ts: number, theme: string, kind: string, fields: Record<string, unknown> = {}): JournalEvent => ({ ts, theme, kind, ...fields })

describe('journal store', () => {
  it('keeps events in journal order, whole and per room, whatever order they arrive in', () => {
    const journal = useJournal()
    journal.add(e(30, '7', 'stage', { to: 3 }))
    journal.add(e(10, '8', 'clock', { op: 'start' }))
    journal.add(e(20, '7', 'clock', { op: 'start' }))
    journal.add(e(30, '7', 'stage', { to: 4 }))
    expect(journal.events.map((x) => [x.ts, x.theme])).toEqual([
      [10, '8'],
      [20, '7'],
      [30, '7'],
      [30, '7'],
    ])
    // Same ts: in arrival order, as the backend wrote them.
    expect(journal.roomEvents('7').map((x) => x.to ?? x.op)).toEqual(['start', 3, 4])
    expect(journal.roomEvents('9')).toEqual([])
  })

  it.each([
    ['not an object', 'start'],
    ['no ts', { theme: '7', kind: 'clock' }],
    ['a theme that is no text', { ts: 1, theme: 7, kind: 'clock' }],
    ['no kind', { ts: 1, theme: '7' }],
  ])('refuses %s', (_, value) => {
    const journal = useJournal()
    expect(journal.add(value)).toBe(false)
    expect(journal.addRead([value])).toBe(0)
    expect(journal.events).toEqual([])
  })

  it('a read that crosses appends already held takes each event once', () => {
    const journal = useJournal()
    // Appends answered while the read was under way...
    journal.add(e(50, '7', 'clock', { op: 'pause' }))
    journal.add(e(60, '7', 'clock', { op: 'resume' }))
    // ...and the read, which reached them too.
    const taken = journal.addRead([e(10, '7', 'clock', { op: 'start' }), e(50, '7', 'clock', { op: 'pause' }), e(55, '7', 'stage', { to: 3 }), e(60, '7', 'clock', { op: 'resume' })])
    expect(taken).toBe(2)
    expect(journal.events.map((x) => x.ts)).toEqual([10, 50, 55, 60])
    // The clock is counted again from the start the read brought, before the pause it had.
    expect(journal.clockOf('7')).toMatchObject({ phase: 'running', startedAt: 10, playedBefore: 40, runningSince: 60 })
  })

  it('a page read in order after what is held is appended as it comes', () => {
    const journal = useJournal()
    journal.addRead([e(1, '7', 'clock', { op: 'start' }), e(2, '8', 'board', { online: true })])
    expect(journal.addRead([e(3, '7', 'clock', { op: 'pause' }), e(3, '8', 'board', { online: false })])).toBe(2)
    expect(journal.roomEvents('8').map((x) => x.online)).toEqual([true, false])
  })

  it('clock and sessions of a room follow its events; an idle clock shows the room length', () => {
    const journal = useJournal()
    expect(journal.clockOf('7')).toMatchObject({ phase: 'idle', length: 60 * MIN })
    holdRooms('5', { '7': { gameLength: 50 * MIN } })
    expect(journal.clockOf('7')).toMatchObject({ phase: 'idle', length: 50 * MIN })
    journal.add(e(10, '7', 'clock', { op: 'start', gameLength: 50 * MIN }))
    // A later change of the length leaves the running game alone.
    holdRooms('5', { '7': { gameLength: 40 * MIN } })
    expect(journal.clockOf('7')).toMatchObject({ phase: 'running', length: 50 * MIN, startedAt: 10 })
    journal.add(e(10 + 30 * MIN, '7', 'clock', { op: 'reset' }))
    expect(journal.lastSessionsOf('7').list.map((s) => s.length)).toEqual([30 * MIN])
    expect(journal.clockOf('7')).toMatchObject({ phase: 'idle', length: 40 * MIN })
  })

  it("a view that follows a room's clock is not woken by the room's other events, idle or running", () => {
    const journal = useJournal()
    let wakes = 0
    const clock = computed(() => journal.clockOf('7'))
    const stop = watch(clock, () => wakes++, { flush: 'sync' })
    const woken = (event: JournalEvent) => {
      const before = wakes
      journal.add(event)
      return wakes - before
    }
    expect([woken(e(1, '7', 'stage', { to: 3 })), woken(e(2, '8', 'clock', { op: 'start' }))]).toEqual([0, 0])
    holdRooms('5', { '7': { gameLength: 50 * MIN } })
    expect([wakes, clock.value.length]).toEqual([1, 50 * MIN])
    expect([woken(e(3, '7', 'clock', { op: 'start', gameLength: 50 * MIN })), woken(e(4, '7', 'hint', { text: 'x' })), woken(e(5, '7', 'clock', { op: 'reset' }))]).toEqual([1, 0, 1])
    expect(woken(e(6, '7', 'command', { outcome: 'acknowledged' }))).toBe(0)
    stop()
  })

  it('the page copy of the settings stands until the journal has newer ones (what seeds the backend)', () => {
    const journal = useJournal()
    journal.setStoredSettings(new Map([['7', readSettings({ gameLength: 90 * MIN, ts: 100 })]]))
    journal.add(e(50, '7', 'settings', { gameLength: 20 * MIN }))
    expect(journal.settings.get('7')?.gameLength).toBe(90 * MIN)
    journal.add(e(150, '7', 'settings', { gameLength: 25 * MIN }))
    expect(journal.settings.get('7')?.gameLength).toBe(25 * MIN)
  })

  it('a room counted one event at a time agrees with its events counted at once, whatever their order of arrival', () => {
    const journal = useJournal()
    const room: JournalEvent[] = [
      e(10, '7', 'clock', { op: 'start', gameLength: 30 * MIN }),
      e(20, '7', 'stage', { id: 1, from: 1, to: 100 }),
      e(30, '7', 'command', { outcome: 'failed' }),
      e(40, '7', 'clock', { op: 'pause' }),
      e(50, '7', 'clock', { op: 'resume' }),
      e(60, '7', 'clock', { op: 'reset' }),
      e(70, '7', 'clock', { op: 'start', gameLength: 30 * MIN }),
      e(80, '7', 'stage', { id: 2, from: 1, to: 100 }),
    ]
    // Newest first, then the rest as a second read brings them.
    for (const i of [7, 2, 5, 0, 6, 1, 4, 3]) journal.add(room[i])
    const expected = roomSessions(tallyEvents(room), journal.settingsOf('7'))
    expect(journal.sessionsOf('7')).toEqual(expected)
    expect(journal.sessionsOf('7').map((s) => [s.startedAt, s.endedAt, s.solved, s.failed])).toEqual([
      [10, 60, 1, 1],
      [70, undefined, 1, 0],
    ])
    expect(journal.clockOf('7')).toMatchObject({ phase: 'running', startedAt: 70 })
  })

  describe('open for days', () => {
    // Local times: the days are the zone's own, whatever zone the test runs in.
    const at = (day: number, h: number, m = 0) => new Date(2026, 11, day, h, m).getTime()

    it('a month read back keeps two days of events and every day\'s results', () => {
      const journal = useJournal()
      for (const day of [2, 10, 29]) {
        journal.addRead([
          e(at(day, 10), '7', 'clock', { op: 'start', gameLength: 60 * MIN }),
          e(at(day, 10, 45), '7', 'clock', { op: day === 10 ? 'fail' : 'escape' }),
          e(at(day, 11), '7', 'clock', { op: 'reset' }),
        ])
      }
      expect(journal.events.map((x) => new Date(x.ts).getDate())).toEqual([29, 29, 29])
      journal.now = at(30, 12)
      expect(journal.resultsOf('7')).toEqual({ games: 3, rate: 2 / 3, averageEscape: 45 * MIN })
      // Thirty days after the oldest game's, it has left the look-back.
      journal.now = at(32, 12)
      expect(journal.resultsOf('7').games).toBe(2)
    })

    it('holds the day before and today; what leaves still counts in clocks, sessions and settings', () => {
      const journal = useJournal()
      journal.addRead([
        e(at(14, 8), '8', 'settings', { gameLength: 45 * MIN }),
        e(at(14, 22), '7', 'clock', { op: 'start', gameLength: 60 * MIN }),
        e(at(14, 22, 40), '7', 'clock', { op: 'reset' }),
        e(at(14, 23, 30), '7', 'clock', { op: 'start', gameLength: 60 * MIN }),
      ])
      journal.add(e(at(15, 0, 10), '7', 'stage', { id: 1, from: 1, to: 100 }))
      journal.add(e(at(15, 12), '8', 'board', { coreId: 3, online: true }))
      expect(journal.events).toHaveLength(6)
      // A new day: the 14th leaves.
      journal.add(e(at(16, 0, 1), '7', 'command', { outcome: 'failed' }))
      expect(journal.events.map((x) => x.ts)).toEqual([at(15, 0, 10), at(15, 12), at(16, 0, 1)])
      expect(journal.roomEvents('7').map((x) => x.kind)).toEqual(['stage', 'command'])
      expect(journal.clockOf('7')).toMatchObject({ phase: 'running', startedAt: at(14, 23, 30) })
      expect(journal.sessionsOf('7').map((s) => [s.startedAt, s.endedAt, s.solved, s.failed])).toEqual([
        [at(14, 22), at(14, 22, 40), 0, 0],
        [at(14, 23, 30), undefined, 1, 1],
      ])
      // The latest settings event stays the seed of the room settings after its day left.
      expect(journal.settings.get('8')?.gameLength).toBe(45 * MIN)
      // An event of a day no longer held is not taken.
      expect(journal.add(e(at(14, 23, 59), '7', 'clock', { op: 'pause' }))).toBe(false)
      expect(journal.clockOf('7').phase).toBe('running')
    })

    it('with nothing journaled, the clock tick lets the old days go', () => {
      vi.useFakeTimers({ now: at(15, 23, 59) })
      const journal = useJournal()
      journal.addRead([e(at(14, 9), '7', 'clock', { op: 'start' }), e(at(15, 9), '7', 'clock', { op: 'pause' })])
      journal.startTicking()
      vi.advanceTimersByTime(2 * MIN)
      expect(journal.events.map((x) => x.ts)).toEqual([at(15, 9)])
      expect(journal.clockOf('7')).toMatchObject({ phase: 'paused', startedAt: at(14, 9) })
    })
  })
})

describe("the timeline's rows", () => {
  const event = (ts: number, kind: string): JournalEvent => ({ ts, theme: '7', kind })
  /** The list as a timeline reads it, counting which of its places were looked at. */
  function watched(events: JournalEvent[]) {
    const looked: number[] = []
    const list = new Proxy(events, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) looked.push(Number(key))
        return Reflect.get(target, key, receiver)
      },
    })
    return { list, looked }
  }
  const CLOCK_AND_STAGE = new Set(['clock', 'stage'])

  it('look only at the events added at the end since; a reshaped list, other kinds or another list filter afresh', () => {
    const events = [event(1, 'clock'), event(2, 'board'), event(3, 'stage')]
    const { list, looked } = watched(events)
    const rowsOf = shownRowsOf()
    const first = rowsOf(list, 0, CLOCK_AND_STAGE)
    expect(first.rows.map((e) => e.ts)).toEqual([1, 3])
    events.push(event(4, 'stage'), event(5, 'board'))
    looked.length = 0
    const grown = rowsOf(list, 0, CLOCK_AND_STAGE)
    expect([looked, grown.rows.map((e) => e.ts), grown.count]).toEqual([[3, 4], [1, 3, 4], 3])
    // A new record each call, so that a view sees the change.
    expect(grown).not.toBe(first)
    for (const [why, reshaped, kinds] of [
      ['reshaped', 1, CLOCK_AND_STAGE],
      ['other kinds', 1, new Set(['board'])],
    ] as const) {
      looked.length = 0
      rowsOf(list, reshaped, kinds)
      expect(looked, why).toEqual([0, 1, 2, 3, 4])
    }
    expect(rowsOf([event(9, 'clock')], 1, CLOCK_AND_STAGE).rows.map((e) => e.ts)).toEqual([9])
  })
})
