import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useJournal } from '../src/stores/journal'
import { appendEvent, appendForOperator, fromStored, onJournalAnswer, readJournal, toAppend, useJournalSender } from '../src/utils/journal/client'
import { daysToRead } from '../src/utils/journal/days'
import { textOf } from '../src/i18n'
import { notify } from '../src/utils/notify'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

let sent: [string, Record<string, unknown>][]
let channelOpen: boolean
beforeEach(() => {
  setActivePinia(createPinia())
  vi.mocked(notify).mockClear()
  sent = []
  channelOpen = true
  useJournalSender((action, value) => {
    if (!channelOpen) return false
    sent.push([action, value])
    return true
  })
})
afterEach(() => {
  vi.useRealTimers()
})

const stored = (ts: number, kind: string, data?: Record<string, unknown>, theme = '7') => ({ ...(data ? { data } : {}), kind, theme, ts })

describe('journal client', () => {
  it.each([
    [{ theme: '7', kind: 'clock', op: 'start', gameLength: 3_600_000 }, { theme: '7', kind: 'clock', data: { op: 'start', gameLength: 3_600_000 } }],
    [{ theme: '', kind: 'config' }, { theme: '', kind: 'config' }],
  ])('appends %j as %j', (event, value) => {
    expect(toAppend(event)).toEqual(value)
    expect(appendEvent(event)).toBe(true)
    expect(sent).toEqual([['appendJournal', value]])
  })

  it.each([
    [stored(5, 'clock', { op: 'start' }), { ts: 5, theme: '7', kind: 'clock', op: 'start' }],
    [stored(5, 'config', undefined, ''), { ts: 5, theme: '', kind: 'config' }],
    // the stored ts, theme and kind win over fields of the same name in data
    [stored(5, 'stage', { ts: 1, kind: 'x', to: 3 }), { ts: 5, theme: '7', kind: 'stage', to: 3 }],
    [{ kind: 'clock', theme: '7' }, undefined],
    ['text', undefined],
  ])('reads the stored %j as %j', (value, event) => {
    expect(fromStored(value)).toEqual(event)
  })

  it('every console takes every append answered, its own or another', () => {
    const journal = useJournal()
    expect(onJournalAnswer({ invokeMethod: 'appendJournal', value: { success: true, event: stored(9, 'clock', { op: 'start' }) } })).toBe(true)
    expect(onJournalAnswer({ invokeMethod: 'initConfig', value: { success: true } })).toBe(false)
    expect(journal.clockOf('7').phase).toBe('running')
  })

  it('a full day is told once, and nothing more is sent that day; the next day appends again', () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 15, 23, 59, 58) })
    const full = { invokeMethod: 'appendJournal', value: { success: false, error: 'dayFull', message: 'full' } }
    onJournalAnswer(full)
    onJournalAnswer(full)
    expect(vi.mocked(notify).mock.calls).toEqual([['warning', 'journal.full', { permanent: true }]])
    expect(appendEvent({ theme: '7', kind: 'clock', op: 'pause' })).toBe(false)
    expect(sent).toEqual([])
    vi.advanceTimersByTime(2_000)
    expect(appendEvent({ theme: '7', kind: 'clock', op: 'pause' })).toBe(true)
    expect(sent).toHaveLength(1)
    // Full again on the new day: told again.
    onJournalAnswer(full)
    expect(vi.mocked(notify)).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['invalid', 'journal.reasonInvalid'],
    ['tooLarge', 'journal.reasonTooLarge'],
    ['notStored', 'journal.reasonNotStored'],
    ['dayFull', 'journal.reasonDayFull'],
  ] as const)('an operator\'s append refused as %s is told as an error naming why', (error, reason) => {
    expect(appendForOperator({ theme: '7', kind: 'clock', op: 'pause' })).toBe(true)
    const request = sent[0]![1].request
    expect(request).toEqual(expect.any(String))
    // Another console's refusal, and a refusal of what this page journaled by itself, are not told.
    onJournalAnswer({ invokeMethod: 'appendJournal', value: { success: false, error, request: 'op-other-1' } })
    onJournalAnswer({ invokeMethod: 'appendJournal', value: { success: false, error } })
    vi.mocked(notify).mockClear()
    onJournalAnswer({ invokeMethod: 'appendJournal', value: { success: false, error, message: 'x', request } })
    const errors = vi.mocked(notify).mock.calls.filter((call) => call[0] === 'error')
    expect(errors).toEqual([['error', 'journal.refused', { body: textOf('zh', reason) }]])
  })

  it('an operator\'s append that cannot leave, or falls on a full day, is told without being sent', () => {
    channelOpen = false
    expect(appendForOperator({ theme: '7', kind: 'clock', op: 'start' })).toBe(false)
    expect(vi.mocked(notify).mock.calls).toEqual([['error', 'journal.refused', { body: textOf('zh', 'journal.reasonNotSent') }]])
    channelOpen = true
    onJournalAnswer({ invokeMethod: 'appendJournal', value: { success: false, error: 'dayFull' } })
    vi.mocked(notify).mockClear()
    expect(appendForOperator({ theme: '7', kind: 'clock', op: 'start' })).toBe(false)
    expect(sent).toEqual([])
    expect(vi.mocked(notify).mock.calls).toEqual([['error', 'journal.refused', { body: textOf('zh', 'journal.reasonDayFull') }]])
  })

  it('reads the last 30 days, oldest first, page by page, taking only its own answers', () => {
    const now = new Date(2026, 0, 1, 0, 5).getTime()
    expect(daysToRead(now)).toEqual(['20251231', '20260101'])
    expect(daysToRead(now, 30)).toHaveLength(30)
    const journal = useJournal()
    readJournal(now)
    const request = sent[0]![1].request
    expect(sent).toEqual([['readJournal', { date: '20251203', from: 0, request }]])
    const answer = (value: Record<string, unknown>) => onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request, ...value } })
    // Days without a file: no events.
    for (let day = 3; day < 31; day++) answer({ date: `202512${String(day).padStart(2, '0')}`, events: [], more: false, next: 0 })
    expect(sent).toHaveLength(29)
    expect(sent.at(-1)).toEqual(['readJournal', { date: '20251231', from: 0, request }])
    sent.length = 0
    // Another console's read: not ours.
    onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request: 'other', date: '20251231', events: [stored(1, 'clock', { op: 'start' })], more: false } })
    expect(journal.events).toEqual([])
    answer({ date: '20251231', events: [stored(1, 'clock', { op: 'start' })], more: true, next: 120 })
    expect(sent[0]).toEqual(['readJournal', { date: '20251231', from: 120, request }])
    answer({ date: '20251231', events: [stored(2, 'clock', { op: 'pause' })], more: false, next: 240 })
    expect(sent[1]).toEqual(['readJournal', { date: '20260101', from: 0, request }])
    expect(journal.loaded).toBe(false)
    // A day that cannot be read ends that day's part of the read.
    onJournalAnswer({ invokeMethod: 'readJournal', value: { success: false, error: 'unreadable', request } })
    expect(journal.loaded).toBe(true)
    expect(sent).toHaveLength(2)
    expect(journal.clockOf('7').phase).toBe('paused')
  })

  it('asks for the next page before taking in the events of the answer, and ends the read after the last', () => {
    const journal = useJournal()
    // What the journal held when each request left.
    const heldAtSend: number[] = []
    useJournalSender((action, value) => {
      sent.push([action, value])
      heldAtSend.push(journal.events.length)
      return true
    })
    readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    const request = sent[0]![1].request
    const answer = (value: Record<string, unknown>) => onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request, ...value } })
    for (let day = 3; day < 32; day++) answer({ date: `202512${String(day).padStart(2, '0')}`, events: [], more: false, next: 0 })
    sent.length = 0
    heldAtSend.length = 0
    answer({ date: '20260101', events: [stored(1, 'clock', { op: 'start' }), stored(2, 'clock', { op: 'pause' })], more: true, next: 200 })
    answer({ date: '20260101', events: [stored(3, 'clock', { op: 'resume' })], more: true, next: 300 })
    expect(sent.map(([, value]) => value.from)).toEqual([200, 300])
    expect(heldAtSend).toEqual([0, 2])
    expect(journal.events).toHaveLength(3)
    expect(journal.loaded).toBe(false)
    answer({ date: '20260101', events: [stored(4, 'clock', { op: 'pause' })], more: false, next: 400 })
    expect(sent).toHaveLength(2)
    expect(journal.events).toHaveLength(4)
    expect(journal.loaded).toBe(true)
  })

  it('a page that cannot be asked for ends the read with the events already answered', () => {
    const journal = useJournal()
    readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    const request = sent[0]![1].request
    for (let day = 3; day < 32; day++) {
      onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request, date: `202512${String(day).padStart(2, '0')}`, events: [], more: false, next: 0 } })
    }
    channelOpen = false
    onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request, date: '20260101', events: [stored(1, 'clock', { op: 'start' })], more: true, next: 100 } })
    expect(journal.events).toHaveLength(1)
    expect(journal.loaded).toBe(true)
  })
})
