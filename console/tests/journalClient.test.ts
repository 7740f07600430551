import { deflateSync } from 'node:zlib'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useJournal } from '../src/stores/journal'
import { DAYS_AHEAD, fromStored, toAppend } from '../src/utils/journal/client'
import { useJournalChannel } from '../src/stores/journalChannel'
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
  useJournalChannel().setSender((action, value) => {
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
    expect(useJournalChannel().appendEvent(event)).toBe(true)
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
    expect(useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: true, event: stored(9, 'clock', { op: 'start' }) } })).toBe(true)
    expect(useJournalChannel().onAnswer({ invokeMethod: 'initConfig', value: { success: true } })).toBe(false)
    expect(journal.clockOf('7').phase).toBe('running')
  })

  it('a full day is told once, and nothing more is sent that day; the next day appends again and the warning goes', () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 15, 23, 59, 58) })
    const warning = { close: vi.fn() }
    vi.mocked(notify).mockReturnValueOnce(warning as unknown as ReturnType<typeof notify>)
    const full = { invokeMethod: 'appendJournal', value: { success: false, error: 'dayFull', message: 'full' } }
    useJournalChannel().onAnswer(full)
    useJournalChannel().onAnswer(full)
    expect(vi.mocked(notify).mock.calls).toEqual([['warning', 'journal.full', { permanent: true }]])
    expect(useJournalChannel().appendEvent({ theme: '7', kind: 'clock', op: 'pause' })).toBe(false)
    expect(sent).toEqual([])
    vi.advanceTimersByTime(2_000)
    expect(useJournalChannel().appendEvent({ theme: '7', kind: 'clock', op: 'pause' })).toBe(true)
    expect(sent).toHaveLength(1)
    expect(warning.close).not.toHaveBeenCalled()
    useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: true, event: stored(Date.now(), 'clock', { op: 'pause' }) } })
    expect(warning.close).toHaveBeenCalledTimes(1)
    // Full again on the new day: told again.
    useJournalChannel().onAnswer(full)
    expect(vi.mocked(notify)).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['invalid', 'journal.reasonInvalid'],
    ['tooLarge', 'journal.reasonTooLarge'],
    ['notStored', 'journal.reasonNotStored'],
    ['dayFull', 'journal.reasonDayFull'],
  ] as const)('an operator\'s append refused as %s is told as an error naming why', (error, reason) => {
    expect(useJournalChannel().appendForOperator({ theme: '7', kind: 'clock', op: 'pause' })).toBe(true)
    const request = sent[0]![1].request
    expect(request).toEqual(expect.any(String))
    // Another console's refusal, and a refusal of what this page journaled by itself, are not told.
    useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: false, error, request: 'op-other-1' } })
    useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: false, error } })
    vi.mocked(notify).mockClear()
    useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: false, error, message: 'x', request } })
    const errors = vi.mocked(notify).mock.calls.filter((call) => call[0] === 'error')
    expect(errors).toEqual([['error', 'journal.refused', { body: textOf('zh', reason) }]])
  })

  it('an operator\'s append that cannot leave, or falls on a full day, is told without being sent', () => {
    channelOpen = false
    expect(useJournalChannel().appendForOperator({ theme: '7', kind: 'clock', op: 'start' })).toBe(false)
    expect(vi.mocked(notify).mock.calls).toEqual([['error', 'journal.refused', { body: textOf('zh', 'journal.reasonNotSent') }]])
    channelOpen = true
    useJournalChannel().onAnswer({ invokeMethod: 'appendJournal', value: { success: false, error: 'dayFull' } })
    vi.mocked(notify).mockClear()
    expect(useJournalChannel().appendForOperator({ theme: '7', kind: 'clock', op: 'start' })).toBe(false)
    expect(sent).toEqual([])
    expect(vi.mocked(notify).mock.calls).toEqual([['error', 'journal.refused', { body: textOf('zh', 'journal.reasonDayFull') }]])
  })

  it('reads the last 30 days, oldest first, page by page, taking only its own answers', () => {
    const now = new Date(2026, 0, 1, 0, 5).getTime()
    expect(daysToRead(now)).toEqual(['20251231', '20260101'])
    expect(daysToRead(now, 30)).toHaveLength(30)
    const journal = useJournal()
    useJournalChannel().readJournal(now)
    const request = sent[0]![1].request
    const asked = () => sent.map(([, value]) => `${value.date}@${value.from}`)
    // The first day and the days ahead of it are asked for at once.
    expect(asked()).toEqual(daysToRead(now, 30).slice(0, DAYS_AHEAD + 1).map((date) => `${date}@0`))
    expect(sent.every(([action, value]) => action === 'readJournal' && value.request === request)).toBe(true)

    // A stand-in backend answering in the order asked: days without a file have no events, one
    // day cannot be read (a refusal names no day), another console's read is not ours.
    const at = (day: number, minute: number) => new Date(2025, 11, day, 23, minute).getTime()
    const pages: Record<string, { events: unknown[]; more: boolean; next: number }> = {
      '20251210@0': { events: [stored(at(10, 0), 'clock', { op: 'start' }, '8')], more: false, next: 60 },
      '20251231@0': { events: [stored(at(31, 0), 'clock', { op: 'start' })], more: true, next: 120 },
      '20251231@120': { events: [stored(at(31, 1), 'clock', { op: 'pause' })], more: false, next: 240 },
      '20260101@0': { events: [stored(at(32, 2), 'clock', { op: 'resume' }), stored(at(32, 3), 'clock', { op: 'pause' })], more: false, next: 300 },
    }
    let answered = 0
    let mostWaiting = 0
    while (answered < sent.length) {
      mostWaiting = Math.max(mostWaiting, sent.length - answered)
      const { date, from } = sent[answered++]![1] as { date: string; from: number }
      useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request: 'other', date, events: [stored(9, 'clock', { op: 'start' }, '9')], more: false } })
      if (date === '20251220') {
        useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: false, error: 'unreadable', request } })
        continue
      }
      useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request, date, ...(pages[`${date}@${from}`] ?? { events: [], more: false, next: 0 }) } })
    }
    expect(asked()).toEqual([...daysToRead(now, 30).map((date) => `${date}@0`), '20251231@120'])
    expect(mostWaiting).toBe(DAYS_AHEAD + 1)
    expect(journal.loaded).toBe(true)
    // Held: the day before and today; the older day is in its room's tally.
    expect(journal.events.map((e) => e.ts)).toEqual([at(31, 0), at(31, 1), at(32, 2), at(32, 3)])
    expect(journal.clockOf('7').phase).toBe('paused')
    expect(journal.clockOf('9').phase).toBe('idle')
  })

  it('takes a day answered before its turn only after the days before it, and a refusal as the day it answers', () => {
    const now = new Date(2026, 0, 1, 0, 5).getTime()
    const journal = useJournal()
    const taken: string[] = []
    const addRead = journal.addRead
    journal.addRead = (values) => {
      taken.push(...values.map((e) => String((e as { theme: string }).theme)))
      return addRead(values)
    }
    useJournalChannel().readJournal(now)
    const request = sent[0]![1].request
    const answer = (value: Record<string, unknown>) => useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request, ...value } })
    // The first day has a second page; the days after it answer first pages meanwhile.
    answer({ date: '20251203', events: [stored(1, 'n', {}, 'a')], more: true, next: 10 })
    expect(sent.at(-1)![1]).toMatchObject({ date: '20251203', from: 10 })
    answer({ date: '20251204', events: [stored(2, 'n', {}, 'b')], more: false, next: 10 })
    useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: false, error: 'unreadable', request } })
    expect(taken).toEqual(['a'])
    for (let day = 6; day <= 11; day++) answer({ date: `202512${String(day).padStart(2, '0')}`, events: [], more: false, next: 0 })
    answer({ date: '20251203', events: [stored(1.5, 'n', {}, 'c')], more: false, next: 20 })
    expect(taken).toEqual(['a', 'c', 'b'])
    // The window has moved on with them: the nine days from the 12th asked for, none answered.
    expect(sent.slice(-9).map(([, value]) => value.date)).toEqual(['20251212', '20251213', '20251214', '20251215', '20251216', '20251217', '20251218', '20251219', '20251220'])
  })

  it('a second read back takes no answer still due to the first', () => {
    const journal = useJournal()
    useJournalChannel().readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    const first = sent[0]![1].request
    useJournalChannel().readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    const second = sent.at(-1)![1].request
    expect(second).not.toBe(first)
    useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request: first, date: '20251203', events: [stored(1, 'clock', { op: 'start' })], more: false, next: 10 } })
    expect(journal.events).toEqual([])
    useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request: second, date: '20251203', events: [stored(2, 'clock', { op: 'start' })], more: false, next: 10 } })
    expect(journal.events.map((e) => e.ts)).toEqual([2])
  })

  it('asks for the next page before taking in the events of the answer, and ends the read after the last', () => {
    const journal = useJournal()
    // What the journal held when each request left.
    const heldAtSend: number[] = []
    useJournalChannel().setSender((action, value) => {
      sent.push([action, value])
      heldAtSend.push(journal.events.length)
      return true
    })
    useJournalChannel().readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    const request = sent[0]![1].request
    const answer = (value: Record<string, unknown>) => useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request, ...value } })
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

  it('asks for compressed pages, takes their events and the plain ones after them in order, and is loaded after the last', async () => {
    const journal = useJournal()
    useJournalChannel().readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    expect(sent.every(([, value]) => value.deflate === true)).toBe(true)
    const request = sent[0]![1].request
    const answer = (value: Record<string, unknown>) => useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request, ...value } })
    const deflated = (events: unknown[]) => deflateSync(events.map((e) => JSON.stringify(e)).join(',')).toString('base64')
    for (let day = 3; day < 32; day++) answer({ date: `202512${String(day).padStart(2, '0')}`, events: [], more: false, next: 0 })
    answer({ date: '20260101', events: [], deflated: deflated([stored(1, 'clock', { op: 'start' }), stored(2, 'clock', { op: 'pause' })]), more: true, next: 200 })
    answer({ date: '20260101', events: [], deflated: 'not a zlib stream', more: true, next: 300 })
    answer({ date: '20260101', events: [stored(3, 'clock', { op: 'resume' })], more: false, next: 400 })
    // Asked on at once; nothing taken in before the compressed page is opened.
    expect(sent.slice(-2).map(([, value]) => value.from)).toEqual([200, 300])
    expect(journal.events).toEqual([])
    expect(journal.loaded).toBe(false)
    await vi.waitFor(() => expect(journal.loaded).toBe(true))
    // The page that could not be opened is passed over.
    expect(journal.events.map((e) => e.ts)).toEqual([1, 2, 3])
    expect(journal.clockOf('7').phase).toBe('running')
  })

  it('a page that cannot be asked for ends the read with the events already answered', () => {
    const journal = useJournal()
    useJournalChannel().readJournal(new Date(2026, 0, 1, 0, 5).getTime())
    const request = sent[0]![1].request
    for (let day = 3; day < 32; day++) {
      useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request, date: `202512${String(day).padStart(2, '0')}`, events: [], more: false, next: 0 } })
    }
    channelOpen = false
    useJournalChannel().onAnswer({ invokeMethod: 'readJournal', value: { success: true, request, date: '20260101', events: [stored(1, 'clock', { op: 'start' })], more: true, next: 100 } })
    expect(journal.events).toHaveLength(1)
    expect(journal.loaded).toBe(true)
  })
})
