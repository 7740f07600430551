import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useCalls } from '../src/stores/calls'
import { useStore } from '../src/stores/console'
import { useJournal } from '../src/stores/journal'
import { toAppend } from '../src/utils/journal/client'
import { useJournalChannel } from '../src/stores/journalChannel'
import type { JournalEvent, NewEvent } from '../src/utils/journal/types'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const T0 = 1_765_800_000_000
const MIN = 60_000
const ROOM = JSON.stringify({ themeName: '法老之墓', projectInfoArr: [], gameList: [], relayList: [], musicList: [], combList: [] })

// Two consoles of one shop, each its own page (stores), over one backend that answers every
// append to both, as the console channel does.
let consoles: Pinia[]
let held: Record<string, unknown>[] = []

function on<T>(page: Pinia, run: () => T): T {
  setActivePinia(page)
  return run()
}
/** The backend answers the appends made so far, to every console, in order. */
function answer(): void {
  for (const value of held.splice(0)) {
    // Parsed afresh for each console, as over the channel.
    const text = JSON.stringify({ invokeMethod: 'appendJournal', value: { success: true, event: { ...value, ts: Date.now() } } })
    for (const page of consoles) on(page, () => useJournalChannel().onAnswer(JSON.parse(text)))
  }
}
function journaled(event: NewEvent): void {
  held.push(toAppend(event))
  answer()
}
const alarms = (page: Pinia) => on(page, () => useJournal().events.filter((e) => e.kind === 'alarm').map((e) => `${String(e.op)} ${String(e.id)}`))

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  held = []
  consoles = [createPinia(), createPinia()]
  for (const page of consoles) {
    on(page, () => {
      useJournalChannel().setSender((_, value) => {
        held.push(value)
        return true
      })
      useStore().parseUIConfig({ shopInfo: { id: 5 }, shopGroupsInfo: [{ id: 70, pcConfig: null, defaultPcConfig: ROOM }] })
      useJournal().setLoaded(true)
    })
  }
})
afterEach(() => {
  for (const page of consoles) on(page, () => useCalls().stop())
  vi.useRealTimers()
})

function tick(ms: number): void {
  vi.advanceTimersByTime(ms)
  for (const page of consoles) on(page, () => useCalls().update())
  answer()
}

describe('the calls store', () => {
  it('a failed command is raised once for both consoles, acknowledged once for both, and ended after its fix', () => {
    journaled({ theme: '70', kind: 'command', id: 5, list: 'relayList', name: '出口门', outcome: 'failed', value: 1, messageId: 9 })
    tick(1000)
    const id = 'command:70:relayList/5'
    for (const page of consoles) expect(alarms(page)).toEqual([`raise ${id}`])

    const [first, second] = consoles as [Pinia, Pinia]
    const call = on(first, () => useCalls().open()[0]!)
    expect(call.acknowledged).toBe(false)
    on(first, () => useCalls().acknowledge(call))
    on(second, () => useCalls().acknowledge(on(second, () => useCalls().open()[0]!)))
    answer()
    for (const page of consoles) {
      expect(alarms(page)).toEqual([`raise ${id}`, `acknowledge ${id}`])
      expect(on(page, () => useCalls().open().map((c) => c.acknowledged))).toEqual([true])
    }

    journaled({ theme: '70', kind: 'command', id: 5, list: 'relayList', name: '出口门', outcome: 'acknowledged', value: 1, messageId: 10 })
    tick(1000)
    expect(on(first, () => useCalls().open())).toEqual([])
    tick(59_000)
    expect(alarms(first)).toEqual([`raise ${id}`, `acknowledge ${id}`])
    tick(1000)
    for (const page of consoles) expect(alarms(page)).toEqual([`raise ${id}`, `acknowledge ${id}`, `end ${id}`])
  })

  it('a room at its warning time, then its end, calls until the reset', () => {
    journaled({ theme: '70', kind: 'clock', op: 'start', gameLength: 60 * MIN })
    const kinds = () => on(consoles[0]!, () => useCalls().open().map((c) => c.cause.kind))
    const steps: [number, string[]][] = [
      [9 * MIN, []],
      [1 * MIN, ['idle']],
      [45 * MIN, ['idle', 'warning']],
      [5 * MIN, ['idle', 'end']],
    ]
    for (const [ms, expected] of steps) {
      tick(ms)
      expect(kinds()).toEqual(expected)
    }
    journaled({ theme: '70', kind: 'clock', op: 'reset' })
    tick(1000)
    expect(kinds()).toEqual([])
  })

  it('a lost channel calls at once and is journaled once back, with its start', () => {
    const page = consoles[0]!
    on(page, () => useCalls().channelLost(T0))
    expect(on(page, () => useCalls().open().map((c) => c.cause.kind))).toEqual(['channel'])
    vi.advanceTimersByTime(30_000)
    on(page, () => useCalls().channelBack(T0))
    answer()
    const lost = on(page, () => useJournal().events.find((e: JournalEvent) => e.kind === 'alarm'))
    expect(lost).toMatchObject({ theme: '', op: 'lost', id: 'channel', since: T0, until: T0 + 30_000 })
  })
})
