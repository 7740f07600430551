import { describe, expect, it } from 'vitest'
import { currentHint, pastBudget, preparedChoices } from '../src/utils/journal/hints'
import { lastSessions, recentResults, roomHints, tallyEvents } from '../src/utils/journal/sessions'
import { DEFAULT_SETTINGS } from '../src/utils/journal/settings'
import { hintCountText } from '../src/utils/journal/describe'
import type { JournalEvent } from '../src/utils/journal/types'

// The 30 days are local days, counted in the tests' zone (vite.config.ts; T0 is 20:00 there).

const T0 = 1_765_800_000_000
const MIN = 60_000
const at = (s: number, kind: string, fields: Record<string, unknown> = {}): JournalEvent => ({ ts: T0 + s * 1000, theme: '7', kind, ...fields })
const clock = (s: number, op: string) => at(s, 'clock', { op })
const send = (s: number, text: string, prepared?: number) => at(s, 'hint', prepared === undefined ? { op: 'send', text } : { op: 'send', text, prepared })
const hint = (s: number, op: string) => at(s, 'hint', { op })

describe('hints of a game', () => {
  // [case, events after a start at 0, hints counted, current hint's text]
  it.each([
    ['none sent', [], 0, undefined],
    ['one typed', [send(10, 'Look up')], 1, 'Look up'],
    ['a prepared one and a typed one: the last shows', [send(10, 'Look up', 2), send(20, 'Under the desk')], 2, 'Under the desk'],
    ['cleared: still counted, none shown', [send(10, 'a'), hint(20, 'clear')], 1, undefined],
    ['undo: the one before is current again', [send(10, 'a'), send(20, 'b'), hint(30, 'undo')], 1, 'a'],
    ['undo after a clear: the one before shows', [send(10, 'a'), send(20, 'b'), hint(25, 'clear'), hint(30, 'undo')], 1, 'a'],
    ['undo of the only one: none', [send(10, 'a'), hint(30, 'undo')], 0, undefined],
    ['undo with none sent changes nothing', [hint(30, 'undo'), send(40, 'a')], 1, 'a'],
    ['an empty text is no hint', [send(10, '  ')], 0, undefined],
    ['an unknown op changes nothing', [send(10, 'a'), hint(20, 'shout')], 1, 'a'],
  ] as [string, JournalEvent[], number, string | undefined][])('%s', (_, events, count, current) => {
    const hints = roomHints(tallyEvents([clock(0, 'start'), ...events]))
    expect(hints.sent).toHaveLength(count)
    expect(currentHint(hints)?.text).toBe(current)
  })

  it('the prepared hint sent is kept by its place in the room\'s list', () => {
    expect(currentHint(roomHints(tallyEvents([clock(0, 'start'), send(5, 'x', 1)])))).toEqual({ ts: T0 + 5000, text: 'x', prepared: 1 })
  })

  it('hints belong to the game under way: none before the start, none carried into the next game', () => {
    const before = tallyEvents([send(-10, 'early'), clock(0, 'start')])
    expect(roomHints(before).sent).toHaveLength(0)
    const next = tallyEvents([clock(0, 'start'), send(10, 'a'), clock(100, 'reset'), clock(200, 'start')])
    expect(roomHints(next).sent).toHaveLength(0)
  })

  it.each([
    [0, 3, '0/3', false],
    [2, 3, '2/3', false],
    [3, 3, '3/3', true],
    [4, 3, '4/3', true],
    [0, 0, '0/0', true],
  ])('%i sent of a budget of %i reads %s; one more passes it: %s', (sent, budget, text, past) => {
    const hints = roomHints(tallyEvents([clock(0, 'start'), ...Array.from({ length: sent }, (_, i) => send(i + 1, `h${i}`))]))
    expect(hintCountText('zh', hints.sent.length, budget)).toBe(`提示 ${text}`)
    expect(pastBudget(hints, budget)).toBe(past)
  })
})

describe('prepared hints offered', () => {
  it.each([
    ['none solved: the room\'s order', [], [0, 1, 2, 3]],
    ['a solved game\'s hints go last, in order', ['11'], [1, 3, 0, 2]],
    ['the whole room\'s hint is never solved', ['11', '12'], [3, 0, 1, 2]],
  ])('%s', (_, solved, order) => {
    const hints = [
      { game: '11', text: 'a' },
      { game: '12', text: 'b' },
      { game: '11', text: 'c' },
      { game: '', text: 'd' },
    ]
    expect(preparedChoices(hints, new Set(solved)).map((c) => c.index)).toEqual(order)
  })
})

describe('a session\'s end', () => {
  // [case, events, result, escape time in ms, hints sent]
  it.each([
    ['escaped: its time played, pauses excluded', [clock(0, 'start'), clock(60, 'pause'), clock(120, 'resume'), clock(2893, 'escape'), clock(3000, 'reset')], 'escaped', 2833_000, 0],
    ['failed: no escape time', [clock(0, 'start'), clock(3700, 'fail'), clock(3800, 'reset')], 'failed', undefined, 0],
    ['an escape taken back, then failed', [clock(0, 'start'), clock(100, 'escape'), clock(110, 'resume'), clock(200, 'fail'), clock(300, 'reset')], 'failed', undefined, 0],
    ['reset with no end: no result', [clock(0, 'start'), clock(300, 'reset')], undefined, undefined, 0],
    ['hints sent and one undone', [clock(0, 'start'), send(10, 'a'), send(20, 'b'), hint(30, 'undo'), send(40, 'c'), clock(50, 'escape'), clock(60, 'reset')], 'escaped', 50_000, 2],
  ] as [string, JournalEvent[], string | undefined, number | undefined, number][])('%s', (_, events, result, escapeTime, hintsSent) => {
    const [session] = lastSessions(tallyEvents(events), DEFAULT_SETTINGS).list
    expect(session?.result).toBe(result)
    expect(session?.escapeTime).toBe(escapeTime)
    expect(session?.hintsSent).toBe(hintsSent)
  })

  it('a session ended by escape keeps its length at the end, not at the reset', () => {
    const [session] = lastSessions(tallyEvents([clock(0, 'start'), clock(45 * 60, 'escape'), clock(50 * 60, 'reset')]), DEFAULT_SETTINGS).list
    expect(session?.length).toBe(45 * MIN)
  })
})

describe('a room\'s results over the last 30 days', () => {
  // Days are local: the zone is pinned, and every game starts at the same time of day.
  const DAY = 86_400_000
  const game = (day: number, end: 'escape' | 'fail' | 'none', minutes: number): JournalEvent[] => {
    const start = day * 86_400
    const events = [clock(start, 'start')]
    if (end !== 'none') events.push(clock(start + minutes * 60, end))
    return [...events, clock(start + minutes * 60 + 30, 'reset')]
  }
  // [case, games as [day, end, minutes], expected games, rate, average escape in minutes]
  it.each([
    ['no games', [], 0, undefined, undefined],
    ['two escaped, one failed, one reset with no end', [[27, 'escape', 40], [28, 'escape', 50], [29, 'fail', 61], [30, 'none', 10]], 3, 2 / 3, 45],
    ['only failed: no average', [[30, 'fail', 60]], 1, 0, undefined],
    ['a game 30 days before the last is out of the look-back', [[0, 'escape', 20], [30, 'escape', 40]], 1, 1, 40],
    ['a game 29 days before is in', [[1, 'escape', 20], [30, 'escape', 40]], 2, 1, 30],
  ] as [string, [number, 'escape' | 'fail' | 'none', number][], number, number | undefined, number | undefined][])('%s', (_, games, count, rate, average) => {
    const tally = tallyEvents(games.flatMap(([day, end, minutes]) => game(day, end, minutes)))
    const results = recentResults(tally, T0 + 30 * DAY + 3 * 3600_000)
    expect(results.games).toBe(count)
    expect(results.rate).toBe(rate)
    expect(results.averageEscape === undefined ? undefined : results.averageEscape / MIN).toBe(average)
  })

  it('the game under way counts once it has ended, and a year of games keeps a month of days', () => {
    const events: JournalEvent[] = []
    for (let day = 0; day < 365; day++) events.push(...game(day, 'escape', 30))
    events.push(clock(365 * 86_400, 'start'), clock(365 * 86_400 + 600, 'fail'))
    const tally = tallyEvents(events)
    expect(tally.days.size).toBeLessThanOrEqual(32)
    expect(recentResults(tally, T0 + 365 * DAY + 3600_000)).toEqual({ games: 30, rate: 29 / 30, averageEscape: 30 * MIN })
  })
})
