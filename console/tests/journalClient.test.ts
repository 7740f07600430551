import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useJournal } from '../src/stores/journal'
import { appendEvent, daysToRead, fromStored, onJournalAnswer, readJournal, toAppend, useJournalSender } from '../src/utils/journal/client'
import { notify } from '../src/utils/notify'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

let sent: [string, Record<string, unknown>][]
beforeEach(() => {
  setActivePinia(createPinia())
  vi.mocked(notify).mockClear()
  sent = []
  useJournalSender((action, value) => {
    sent.push([action, value])
    return true
  })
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

  it('a full day is told once, and nothing more is sent that day', () => {
    const full = { invokeMethod: 'appendJournal', value: { success: false, error: 'dayFull', message: 'full' } }
    onJournalAnswer(full)
    onJournalAnswer(full)
    expect(vi.mocked(notify).mock.calls).toEqual([['warning', 'journal.full', { permanent: true }]])
    expect(appendEvent({ theme: '7', kind: 'clock', op: 'pause' })).toBe(false)
    expect(sent).toEqual([])
  })

  it('reads the day before and today page by page, taking only its own answers', () => {
    const now = new Date(2026, 0, 1, 0, 5).getTime()
    expect(daysToRead(now)).toEqual(['20251231', '20260101'])
    const journal = useJournal()
    readJournal(now)
    const request = sent[0]![1].request
    expect(sent).toEqual([['readJournal', { date: '20251231', from: 0, request }]])
    const answer = (value: Record<string, unknown>) => onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request, ...value } })
    // Another console's read: not ours.
    onJournalAnswer({ invokeMethod: 'readJournal', value: { success: true, request: 'other', date: '20251231', events: [stored(1, 'clock', { op: 'start' })], more: false } })
    expect(journal.events).toEqual([])
    answer({ date: '20251231', events: [stored(1, 'clock', { op: 'start' })], more: true, next: 120 })
    expect(sent[1]).toEqual(['readJournal', { date: '20251231', from: 120, request }])
    answer({ date: '20251231', events: [stored(2, 'clock', { op: 'pause' })], more: false, next: 240 })
    expect(sent[2]).toEqual(['readJournal', { date: '20260101', from: 0, request }])
    expect(journal.loaded).toBe(false)
    // A day that cannot be read ends that day's part of the read.
    onJournalAnswer({ invokeMethod: 'readJournal', value: { success: false, error: 'unreadable', request } })
    expect(journal.loaded).toBe(true)
    expect(sent).toHaveLength(3)
    expect(journal.clockOf('7').phase).toBe('paused')
  })
})
