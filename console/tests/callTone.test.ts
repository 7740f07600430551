// @vitest-environment jsdom
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useCalls } from '../src/stores/calls'
import { useStore } from '../src/stores/console'
import { useJournal } from '../src/stores/journal'
import { useSound } from '../src/stores/sound'
import { dueCalls, nextMorning, toneOf, type SoundingCall } from '../src/utils/calls/tone'
import { playTone } from '../src/utils/calls/tonePlayer'
import { toAppend } from '../src/utils/journal/client'
import { useJournalChannel } from '../src/stores/journalChannel'
import type { NewEvent } from '../src/utils/journal/types'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))
vi.mock('../src/utils/calls/tonePlayer', () => ({ playTone: vi.fn(() => 'played'), enableAudio: vi.fn(), onAudioRunning: vi.fn() }))

const MIN = 60_000
/** A local time (the mute's morning is local): day of December 2026 (32 is January 1), hour, minute. */
const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute).getTime()
const call = (id: string, kind: SoundingCall['cause']['kind'], acknowledged = false): SoundingCall => ({ cause: { id, kind }, acknowledged })

describe('when a call sounds', () => {
  const sounded = new Map([
    ['a', 0],
    ['b', 30_000],
  ])
  it.each([
    ['a call never sounded', call('c', 'warning'), 40_000, true],
    ['a call sounded less than a minute ago', call('b', 'board'), 89_999, false],
    ['a call sounded a minute ago', call('b', 'board'), 90_000, true],
    ['an acknowledged call', call('c', 'board', true), 40_000, false],
    ['an acknowledged call a minute on', call('a', 'board', true), 120_000, false],
  ])('%s', (_, open, now, due) => {
    expect(dueCalls([open], sounded, now)).toEqual(due ? [open] : [])
  })

  it.each([
    [[call('a', 'warning'), call('b', 'idle')], 'time'],
    [[call('a', 'end'), call('b', 'command')], 'fault'],
    [[call('a', 'channel')], 'fault'],
  ] as const)('calls due together share one tone: %j', (due, tone) => {
    expect(toneOf(due)).toBe(tone)
  })

  it.each([
    ['late evening', at(16, 23, 30), at(17, 6)],
    ['after midnight', at(17, 1), at(17, 6)],
    ['at six', at(17, 6), at(18, 6)],
    ['morning', at(17, 9, 15), at(18, 6)],
    ['the year end', at(31, 20), at(32, 6)],
  ])('a mute in the %s holds until the next six o\'clock', (_, now, until) => {
    expect(nextMorning(now)).toBe(until)
  })
})

describe('the calls store drives the tones', () => {
  const ROOM = JSON.stringify({ themeName: '法老之墓', projectInfoArr: [], gameList: [], relayList: [], musicList: [], combList: [] })
  const T0 = at(16, 20)
  let held: Record<string, unknown>[] = []
  const answer = () => {
    for (const value of held.splice(0)) useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: true, event: { ...value, ts: Date.now() } } })
  }
  const journaled = (event: NewEvent) => {
    held.push(toAppend(event))
    answer()
  }
  const tones = () => vi.mocked(playTone).mock.calls.map(([kind]) => kind)
  const wait = (ms: number) => {
    vi.advanceTimersByTime(ms)
    answer()
  }

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 })
    vi.mocked(playTone).mockClear()
    localStorage.clear()
    held = []
    setActivePinia(createPinia())
    useJournalChannel().setSender((_, value) => {
      held.push(value)
      return true
    })
    useStore().parseUIConfig({ shopInfo: { id: 5 }, shopGroupsInfo: [{ id: 70, pcConfig: null, defaultPcConfig: ROOM }] })
    useJournal().setLoaded(true)
    useCalls().start()
  })
  afterEach(() => {
    useCalls().stop()
    vi.useRealTimers()
  })

  it('a fault sounds when raised and every minute until acknowledged', () => {
    journaled({ theme: '70', kind: 'command', id: 5, list: 'relayList', name: '出口门', outcome: 'failed', value: 1, messageId: 9 })
    wait(1000)
    expect(tones()).toEqual(['fault'])
    wait(MIN - 1000)
    expect(tones()).toEqual(['fault'])
    wait(1000)
    expect(tones()).toEqual(['fault', 'fault'])
    useCalls().acknowledge(useCalls().open()[0]!)
    answer()
    wait(5 * MIN)
    expect(tones()).toEqual(['fault', 'fault'])
  })

  it('a cause that comes back within a minute joins its call: no tone anew, the minute runs on', () => {
    const command = (outcome: string) => journaled({ theme: '70', kind: 'command', id: 5, list: 'relayList', name: '出口门', outcome, value: 1, messageId: 9 })
    command('failed')
    wait(1000)
    command('acknowledged')
    wait(10_000)
    expect(useCalls().open()).toEqual([])
    command('failed')
    wait(1000)
    expect(useCalls().open()).toHaveLength(1)
    expect(tones()).toEqual(['fault'])
    wait(MIN - 13_000)
    expect(tones()).toEqual(['fault'])
    wait(2000)
    expect(tones()).toEqual(['fault', 'fault'])
  })

  it('the time calls sound their own tone; muted, nothing sounds until unmuted or the morning', () => {
    useSound().mute()
    journaled({ theme: '70', kind: 'clock', op: 'start', gameLength: 60 * MIN })
    // The idle call (default idle time) and the warning come while muted.
    vi.setSystemTime(T0 + 59 * MIN)
    wait(1000)
    expect(useCalls().open().map((c) => c.cause.kind)).toContain('warning')
    expect(tones()).toEqual([])
    useSound().unmute()
    wait(1000)
    expect(tones()).toEqual(['time'])

    // Muted at 21:00 the end stays silent through the night and sounds at six.
    useSound().mute()
    expect(localStorage.getItem('callMutedUntil')).toBe(String(at(17, 6)))
    // The night passes in one step, as for a console whose window slept.
    vi.setSystemTime(at(17, 6) - 1500)
    wait(1000)
    expect(useCalls().open().map((c) => c.cause.kind)).toContain('end')
    expect(tones()).toEqual(['time'])
    wait(1000)
    expect(tones()).toEqual(['time', 'time'])
    expect(useSound().mutedUntil).toBeUndefined()
  })
})
