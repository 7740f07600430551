import { describe, expect, it } from 'vitest'
import { allowedOps, formatClock, played, remaining } from '../src/utils/journal/clock'
import { tallyEvents } from '../src/utils/journal/sessions'
import type { JournalEvent } from '../src/utils/journal/types'

/** The clock of a room after all of `events` (in journal order). */
const clockAfter = (events: Parameters<typeof tallyEvents>[0]) => tallyEvents(events).clock

const T0 = 1_765_800_000_000
const MIN = 60_000
const ev = (s: number, op: string, extra: Record<string, unknown> = {}): JournalEvent => ({ ts: T0 + s * 1000, theme: '7', kind: 'clock', op, ...extra })

describe('game clock from its events', () => {
  // [case, events, seconds after T0 at which to read, phase, ms left]
  it.each([
    ['nothing yet', [], 10, 'idle', 60 * MIN],
    ['started with its length', [ev(0, 'start', { gameLength: 45 * MIN })], 90, 'running', 45 * MIN - 90_000],
    ['no length given: 60 min', [ev(0, 'start')], 60, 'running', 59 * MIN],
    ['a bad length: 60 min', [ev(0, 'start', { gameLength: -5 })], 0, 'running', 60 * MIN],
    ['paused: time stands', [ev(0, 'start'), ev(100, 'pause')], 4000, 'paused', 60 * MIN - 100_000],
    ['resumed: pause not counted', [ev(0, 'start'), ev(100, 'pause'), ev(400, 'resume')], 500, 'running', 60 * MIN - 200_000],
    ['plus and minus a minute', [ev(0, 'start'), ev(10, 'plus'), ev(11, 'plus'), ev(12, 'minus')], 60, 'running', 61 * MIN - 60_000],
    ['minus while paused', [ev(0, 'start'), ev(30, 'pause'), ev(31, 'minus')], 90, 'paused', 59 * MIN - 30_000],
    ['overtime past zero', [ev(0, 'start', { gameLength: MIN })], 75, 'running', -15_000],
    ['reset: idle again', [ev(0, 'start'), ev(50, 'plus'), ev(100, 'reset')], 200, 'idle', 60 * MIN],
    ['a second start while running changes nothing', [ev(0, 'start'), ev(30, 'start', { gameLength: 10 * MIN })], 60, 'running', 59 * MIN],
    ['a pause while paused changes nothing', [ev(0, 'start'), ev(60, 'pause'), ev(120, 'pause')], 300, 'paused', 59 * MIN],
    ['resume while running changes nothing', [ev(0, 'start'), ev(60, 'resume')], 120, 'running', 58 * MIN],
    ['plus while idle changes nothing', [ev(0, 'plus')], 0, 'idle', 60 * MIN],
    ['an unknown op changes nothing', [ev(0, 'start'), ev(5, 'rewind')], 60, 'running', 59 * MIN],
    ['other kinds are not clock events', [ev(0, 'start'), { ts: T0 + 5000, theme: '7', kind: 'stage', op: 'reset' }], 60, 'running', 59 * MIN],
    ['a new game after a reset', [ev(0, 'start'), ev(100, 'reset'), ev(200, 'start', { gameLength: 30 * MIN })], 260, 'running', 29 * MIN],
    ['escaped: time stands at the end', [ev(0, 'start'), ev(600, 'escape')], 4000, 'ended', 50 * MIN],
    ['failed while paused: the pause\'s time', [ev(0, 'start'), ev(60, 'pause'), ev(300, 'fail')], 4000, 'ended', 59 * MIN],
    ['failed in overtime: the overtime stands', [ev(0, 'start', { gameLength: MIN }), ev(90, 'fail')], 4000, 'ended', -30_000],
    ['a second end changes nothing', [ev(0, 'start'), ev(600, 'escape'), ev(700, 'escape'), ev(800, 'fail')], 4000, 'ended', 50 * MIN],
    ['an end while idle changes nothing', [ev(0, 'escape')], 10, 'idle', 60 * MIN],
    ['resume takes an end back: the run went on', [ev(0, 'start'), ev(600, 'escape'), ev(630, 'resume')], 900, 'running', 45 * MIN],
    ['resume takes back an end made while paused: from the resume', [ev(0, 'start'), ev(60, 'pause'), ev(300, 'escape'), ev(400, 'resume')], 460, 'running', 58 * MIN],
    ['plus, minus and pause after the end change nothing', [ev(0, 'start'), ev(600, 'escape'), ev(601, 'plus'), ev(602, 'minus'), ev(603, 'pause')], 4000, 'ended', 50 * MIN],
    ['reset after the end: idle', [ev(0, 'start'), ev(600, 'fail'), ev(700, 'reset')], 800, 'idle', 60 * MIN],
  ] as [string, JournalEvent[], number, string, number][])('%s', (_, events, at, phase, left) => {
    const clock = clockAfter(events)
    expect(clock.phase).toBe(phase)
    expect(remaining(clock, T0 + at * 1000)).toBe(left)
  })

  it('two consoles that read the same events at different moments agree on the time', () => {
    const events = [ev(0, 'start'), ev(100, 'pause'), ev(130, 'resume')]
    // One console derived it at once, another after a reload much later: same state.
    expect(clockAfter(events)).toEqual(clockAfter(events.map((e) => ({ ...e }))))
    expect(played(clockAfter(events), T0 + 1000_000)).toBe(970_000)
  })

  it.each([
    [60 * MIN, '60:00'],
    [59_001, '1:00'],
    [59_000, '0:59'],
    [0, '0:00'],
    [-999, '+0:00'],
    [-61_000, '+1:01'],
    [90 * MIN, '90:00'],
    [-(60 * MIN + 5000), '+60:05'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatClock(ms)).toBe(text)
  })

  it.each([
    ['idle', ['start']],
    ['ended', ['resume', 'reset']],
    ['running', ['pause', 'plus', 'minus', 'escape', 'fail', 'reset']],
    ['paused', ['resume', 'plus', 'minus', 'escape', 'fail', 'reset']],
  ] as const)('%s offers %j', (phase, ops) => {
    expect(allowedOps(phase)).toEqual(ops)
  })
})
