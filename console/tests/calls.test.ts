import { describe, expect, it } from 'vitest'
import { journaledOpen, latestAlarm, type AlarmOp } from '../src/utils/calls/alarms'
import { nextCalls, openCalls, REJOIN_MS, type Call } from '../src/utils/calls/calls'
import { cardOrder } from '../src/utils/calls/order'
import { callText } from '../src/utils/calls/words'
import { roomCauses, type Cause, type RoomState } from '../src/utils/calls/causes'
import { IDLE_CLOCK, applyClockEvent, type ClockState } from '../src/utils/journal/clock'
import { isEcho } from '../src/utils/journal/echo'
import type { JournalEvent } from '../src/utils/journal/types'
import type { BoardLink, LinkState } from '../src/utils/tools/shop'

const T0 = 1_765_800_000_000
const MIN = 60_000
const at = (s: number, kind: string, fields: Record<string, unknown> = {}): JournalEvent => ({ ts: T0 + s * 1000, theme: '7', kind, ...fields })
const clock = (s: number, op: string, fields: Record<string, unknown> = {}) => at(s, 'clock', { op, ...fields })
const start = (s = 0) => clock(s, 'start', { gameLength: 60 * MIN })
const stage = (s: number, id: number, from: number, to: number) => at(s, 'stage', { id, from, to })
const command = (s: number, id: number, outcome: string, value = 1) => at(s, 'command', { id, name: '出口门', list: 'relayList', outcome, value, messageId: 40 + s })
const board = (link: LinkState): BoardLink => ({ serialNumber: 'SN-3', coreId: 3, projectId: 1001, key: '1001/3', link, url: '' })

function clockOf(events: JournalEvent[]): ClockState {
  return events.reduce(applyClockEvent, { ...IDLE_CLOCK })
}
function room(events: JournalEvent[], boards: BoardLink[] = []): RoomState {
  return { theme: '7', name: '法老之墓', boards, events, clock: clockOf(events), warningTime: 5 * MIN, idleTime: 10 * MIN }
}
const ids = (causes: Cause[]) => causes.map((c) => c.id)

describe('what calls', () => {
  const cases: [string, RoomState, number, string[]][] = [
    ['an offline board', room([], [board('offline'), { ...board('online'), key: '1001/4' }]), 0, ['board:7:1001/3']],
    ['a board not yet heard', room([], [board('unknown')]), 0, []],
    ['a command given up', room([command(10, 5, 'failed')]), 20, ['command:7:relayList/5']],
    ['ended by its entry\'s next acknowledged command', room([command(10, 5, 'failed'), command(30, 5, 'acknowledged')]), 40, []],
    ['not by another entry\'s', room([command(10, 5, 'failed'), command(30, 6, 'acknowledged')]), 40, ['command:7:relayList/5']],
    ['ended by a reset', room([start(), command(10, 5, 'failed'), clock(30, 'reset')]), 40, []],
    ['a running room before its warning time (idle time off by stages)', room([start(), stage(50 * 60, 1, 1, 2)]), 54 * 60, []],
    ['at its warning time', room([start(), stage(50 * 60, 1, 1, 2)]), 55 * 60, [`warning:7:${T0}`]],
    ['at its end the end takes over', room([start(), stage(55 * 60, 1, 1, 2)]), 60 * 60, [`end:7:${T0}`]],
    ['plus a minute moves the warning', room([start(), clock(1, 'plus'), stage(50 * 60, 1, 1, 2)]), 55 * 60, []],
    ['paused at its end still calls', room([start(), stage(55 * 60, 1, 1, 2), clock(61 * 60, 'pause')]), 62 * 60, [`end:7:${T0}`]],
    ['escaped ends the time calls', room([start(), clock(30 * 60, 'escape')]), 62 * 60, []],
    ['failed ends them too', room([start(), clock(30 * 60, 'fail')]), 62 * 60, []],
    ['idle since its start', room([start()]), 10 * 60, [`idle:7:${T0}`]],
    ['idle since its last stage', room([start(), stage(300, 1, 1, 2)]), 15 * 60, [`idle:7:${T0 + 300_000}`]],
    ['a hint is activity', room([start(), at(301, 'hint')]), 15 * 60, []],
    ['a stage reported again is not', room([start(), stage(100, 1, 2, 2)]), 10 * 60, [`idle:7:${T0}`]],
    ['a paused room is not idle', room([start(), clock(60, 'pause')]), 20 * 60, []],
    ['idle counts from the resume', room([start(), clock(60, 'pause'), clock(600, 'resume')]), 15 * 60, []],
    ['a room at rest calls nothing', room([start(), clock(60, 'reset')]), 20 * 60, []],
  ]
  it.each(cases)('%s', (_, state, s, expected) => {
    expect(ids(roomCauses(state, T0 + s * 1000))).toEqual(expected)
  })

  it('a given-up command keeps what it asked for, so a retry asks the same', () => {
    const [cause] = roomCauses(room([command(10, 5, 'failed', 0)]), T0 + 20_000)
    expect(cause).toMatchObject({ kind: 'command', subject: '出口门', command: { list: 'relayList', id: 5, value: 0, messageId: 50 } })
  })
})

describe('calls', () => {
  const cause: Cause = { id: 'board:7:1001/3', kind: 'board', theme: '7', room: '法老之墓', subject: 'SN-3' }
  const step = (calls: Map<string, Call>, present: boolean, s: number) => nextCalls(calls, present ? [cause] : [], T0 + s * 1000)

  it('a cause raises a call once, which ends with it and is let go a minute later', () => {
    let calls = step(new Map(), true, 0)
    calls = step(calls, true, 5)
    expect(openCalls(calls)).toEqual([{ cause, raisedAt: T0 }])
    calls = step(calls, false, 10)
    expect(openCalls(calls)).toEqual([])
    calls = step(calls, false, 10 + REJOIN_MS / 1000 - 1)
    expect(calls.get(cause.id)?.endedAt).toBe(T0 + 10_000)
    calls = step(calls, false, 10 + REJOIN_MS / 1000)
    expect(calls.size).toBe(0)
  })

  const flaps: [string, number, number][] = [
    ['back within the minute joins the call still open', 59, T0],
    ['back after it is a new call', 60, T0 + 70_000],
  ]
  it.each(flaps)('%s', (_, away, raisedAt) => {
    let calls = step(new Map(), true, 0)
    calls = step(calls, false, 10)
    for (let s = 11; s < 10 + away; s++) calls = step(calls, false, s)
    calls = step(calls, true, 10 + away)
    expect(openCalls(calls)).toEqual([{ cause, raisedAt }])
  })
})

describe('calls in the journal', () => {
  const alarm = (s: number, op: string, id = 'board:7:1001/3') => at(s, 'alarm', { id, op, cause: 'board' })
  const echoes: [string, JournalEvent[], JournalEvent, boolean][] = [
    ['a second console\'s raise of the same call', [alarm(0, 'raise')], alarm(2, 'raise'), true],
    ['an acknowledgement after the raise', [alarm(0, 'raise')], alarm(1, 'acknowledge'), false],
    ['a second acknowledgement', [alarm(0, 'raise'), alarm(1, 'acknowledge')], alarm(2, 'acknowledge'), true],
    ['a raise of another call', [alarm(0, 'raise')], alarm(1, 'raise', 'idle:7:1'), false],
    ['a raise long after', [alarm(0, 'raise')], alarm(10, 'raise'), false],
  ]
  it.each(echoes)('%s: echo %s', (_, held, event, echo) => {
    expect(isEcho(held, event)).toBe(echo)
  })

  const states: [string, JournalEvent[], AlarmOp | undefined, boolean][] = [
    ['never raised', [], undefined, false],
    ['raised', [alarm(0, 'raise')], 'raise', true],
    ['acknowledged', [alarm(0, 'raise'), alarm(5, 'acknowledge', 'idle:7:1'), alarm(6, 'acknowledge')], 'acknowledge', true],
    ['ended', [alarm(0, 'raise'), alarm(6, 'acknowledge'), alarm(9, 'end')], 'end', false],
  ]
  it.each(states)('%s', (_, events, op, open) => {
    expect(latestAlarm(events, 'board:7:1001/3')).toBe(op)
    expect(journaledOpen(op)).toBe(open)
  })
})

describe('the overview order', () => {
  const call = (kind: Cause['kind'], raisedAt: number, acknowledged: boolean) => ({ cause: { id: `${kind}:${raisedAt}`, kind, theme: '', room: '', subject: '' }, raisedAt, acknowledged })
  it('calls not yet acknowledged first, oldest first; then acknowledged faults; then the menu order', () => {
    const rooms = [
      [], // 0: quiet
      [call('idle', 50, true)], // 1: an acknowledged time call is no fault
      [call('board', 30, true)], // 2: an acknowledged fault
      [call('end', 20, false), call('board', 5, true)], // 3: waiting since 20
      [], // 4: quiet
      [call('command', 10, false)], // 5: waiting since 10
      [call('board', 40, true), call('idle', 45, false)], // 6: waiting since 45
    ]
    expect(cardOrder(rooms.length, (i) => rooms[i]!)).toEqual([5, 3, 6, 2, 0, 1, 4])
  })
})

describe('a call in words', () => {
  const cases: [Pick<Cause, 'kind' | 'room' | 'subject'>, string][] = [
    [{ kind: 'command', room: '法老之墓', subject: '出口门' }, '指令失败: 出口门 (法老之墓)'],
    [{ kind: 'board', room: '法老之墓', subject: 'SN-3' }, '主板离线: SN-3 (法老之墓)'],
    [{ kind: 'end', room: '法老之墓', subject: '' }, '时间已到 (法老之墓)'],
    [{ kind: 'channel', room: '', subject: '' }, '与 Korvane 的连接已断开'],
  ]
  it.each(cases)('%j reads %s', (cause, text) => {
    expect(callText(cause)).toBe(text)
  })
})
