import { describe, expect, it } from 'vitest'
import { retryDelay } from '../src/display/link'
import { parseDisplayState, type DisplayState } from '../src/display/state'
import { chimes, clockOf, shownAt } from '../src/display/view'

const T0 = 1_797_365_123_386
const MIN = 60_000
const clock = (s: number, op: string, extra: Record<string, unknown> = {}) => ({ kind: 'clock', op, theme: '12', ts: T0 + s * 1000, ...extra })

/** A state message as the listener writes it, read by the page. */
function state(fields: Record<string, unknown> = {}): DisplayState {
  const message = { clock: [], gameLength: 60 * MIN, hint: null, hintCount: 0, language: 'zh', now: T0, room: '12', shopName: 'Tervolt', showHintCount: true, ...fields }
  const parsed = parseDisplayState(JSON.stringify(message))
  if (!parsed) throw new Error('not a state')
  return parsed
}

const at = (s: DisplayState, seconds: number) => shownAt(s, clockOf(s), T0 + seconds * 1000)

describe('what the display shows', () => {
  const hint = { text: 'Look under the rug', ts: T0 + 30_000 }
  // [case, message fields, seconds after T0, shown (in part)]
  it.each([
    ['no game: the shop name alone', { hint }, 10, { scene: 'idle', shop: 'Tervolt', time: '', hint: '', count: '' }],
    ['running: the countdown, the hint, the count', { clock: [clock(0, 'start', { gameLength: 45 * MIN })], hint, hintCount: 1 }, 90, { scene: 'game', time: '43:30', status: '', hint: hint.text, count: '已用提示 1', shop: '' }],
    ['the count hidden when the room hides it', { clock: [clock(0, 'start')], hint, hintCount: 2, showHintCount: false }, 1, { count: '', hint: hint.text }],
    ['a part second rounds up', { clock: [clock(0, 'start')] }, 0.4, { time: '60:00' }],
    ['paused: the time stands and says so', { clock: [clock(0, 'start'), clock(100, 'pause')] }, 4000, { scene: 'game', time: '58:20', status: '暂停' }],
    ['plus a minute', { clock: [clock(0, 'start'), clock(5, 'plus')] }, 60, { time: '60:00' }],
    ['time up at 0:00, no overtime shown', { clock: [clock(0, 'start', { gameLength: MIN })], hint }, 75, { scene: 'timeUp', time: '0:00', status: '时间到', hint: hint.text }],
    ['time up exactly at zero', { clock: [clock(0, 'start', { gameLength: MIN })] }, 60, { scene: 'timeUp', time: '0:00' }],
    ['escaped: its time played, the countdown gone', { clock: [clock(0, 'start'), clock(2833, 'escape')], hint }, 4000, { scene: 'escaped', status: '通关 47:13', time: '', hint: '' }],
    ['escaped after a pause: the pause not counted', { clock: [clock(0, 'start'), clock(60, 'pause'), clock(120, 'resume'), clock(2893, 'escape')] }, 4000, { status: '通关 47:13' }],
    ['failed', { clock: [clock(0, 'start'), clock(1000, 'fail')] }, 4000, { scene: 'failed', status: '未通关', time: '' }],
    ['an end taken back by a resume runs on', { clock: [clock(0, 'start'), clock(600, 'escape'), clock(610, 'resume')] }, 700, { scene: 'game', time: '48:20' }],
    ['English', { clock: [clock(0, 'start'), clock(2833, 'escape')], language: 'en' }, 4000, { status: 'Escaped 47:13' }],
    ['English: time up and the count', { clock: [clock(0, 'start', { gameLength: MIN })], language: 'en', hintCount: 3 }, 61, { status: "Time's up", count: 'Hints used: 3' }],
    ['English: failed', { clock: [clock(0, 'start'), clock(9, 'fail')], language: 'en' }, 10, { status: 'Not escaped' }],
    ['an unknown language is Chinese', { clock: [clock(0, 'start'), clock(9, 'fail')], language: 'fr' }, 10, { status: '未通关' }],
  ])('%s', (_, fields, seconds, shown) => {
    expect(at(state(fields), seconds)).toMatchObject(shown)
  })

  it('asks to be drawn again just when the shown second changes, and not while the time stands', () => {
    const running = state({ clock: [clock(0, 'start')] })
    for (const [seconds, next] of [
      [0, 1000],
      [0.25, 750],
      [59.999, 1],
    ] as const) {
      const shown = at(running, seconds)
      expect(shown.nextChange).toBeCloseTo(next)
      expect(at(running, seconds + next / 1000).time).not.toBe(shown.time)
      expect(at(running, seconds + (next - 1) / 1000).time).toBe(shown.time)
    }
    expect(at(state({ clock: [clock(0, 'start'), clock(5, 'pause')] }), 10).nextChange).toBeUndefined()
    expect(at(state({ clock: [clock(0, 'start', { gameLength: MIN })] }), 61).nextChange).toBeUndefined()
    expect(at(state({ clock: [clock(0, 'start'), clock(5, 'fail')] }), 10).nextChange).toBeUndefined()
  })
})

describe('the state message', () => {
  it.each([
    ['not JSON', '{'],
    ['not an object', '[1]'],
    ['no clock', JSON.stringify({ now: T0 })],
    ['no time', JSON.stringify({ clock: [] })],
  ])('%s is no state', (_, text) => {
    expect(parseDisplayState(text)).toBeNull()
  })

  it('keeps only events, a hint with text, a whole count', () => {
    const s = parseDisplayState(JSON.stringify({ clock: [clock(0, 'start'), { op: 'pause' }, 7], now: T0, hint: { text: '  ', ts: T0 }, hintCount: 2.7, showHintCount: 'yes' }))
    expect(s).toMatchObject({ clock: [clock(0, 'start')], hint: null, hintCount: 2, showHintCount: false, language: 'zh', shopName: '' })
  })
})

describe('the chime', () => {
  const withHint = (ts: number) => state({ hint: { text: 'h', ts } })
  it.each([
    ['the hint showing at load', undefined, withHint(T0), false],
    ['a newer hint', T0, withHint(T0 + 1), true],
    ['the same hint again', T0, withHint(T0), false],
    ['the earlier one an undo brings back', T0 + 5, withHint(T0), false],
    ['no hint', T0, state(), false],
  ] as const)('%s', (_, newest, s, expected) => {
    expect(chimes(newest, s)).toBe(expected)
  })
})

describe('reconnection', () => {
  it('waits 1, 2, 4, 8, then 15 s', () => {
    expect([1, 2, 3, 4, 5, 6, 50].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 15_000, 15_000, 15_000])
  })
})
