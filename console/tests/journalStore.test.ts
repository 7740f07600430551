import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useJournal } from '../src/stores/journal'
import { readSettings } from '../src/utils/journal/settings'
import type { JournalEvent } from '../src/utils/journal/types'
import { holdRooms } from './rooms-held'

beforeEach(() => setActivePinia(createPinia()))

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

  it('the page copy of the settings stands until the journal has newer ones (what seeds the backend)', () => {
    const journal = useJournal()
    journal.setStoredSettings(new Map([['7', readSettings({ gameLength: 90 * MIN, ts: 100 })]]))
    journal.add(e(50, '7', 'settings', { gameLength: 20 * MIN }))
    expect(journal.settings.get('7')?.gameLength).toBe(90 * MIN)
    journal.add(e(150, '7', 'settings', { gameLength: 25 * MIN }))
    expect(journal.settings.get('7')?.gameLength).toBe(25 * MIN)
  })
})
