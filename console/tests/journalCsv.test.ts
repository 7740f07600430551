import { describe, expect, it } from 'vitest'
import { csvBytes, gameEnds, csvField, journalCsv } from '../src/utils/journal/csv'
import { describeEvent, relativeTime } from '../src/utils/journal/describe'
import { rowWindow } from '../src/utils/journal/window'
import type { JournalEvent } from '../src/utils/journal/types'

// The export writes local times: the fixture is 19:30:05.120 in whatever zone the test runs.
const T0 = new Date(2026, 11, 15, 19, 30, 5, 120).getTime()

describe('CSV export', () => {
  it.each([
    ['plain', 'plain'],
    ['中文房间', '中文房间'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    [' padded ', '" padded "'],
    ['', ''],
  ])('field %j is written %j', (value, field) => {
    expect(csvField(value)).toBe(field)
  })

  // A spreadsheet runs a cell that opens with one of these as a formula: the field is kept as
  // text by a leading apostrophe, and quoted as well where it needs quoting anyway.
  it.each([
    ['=', '=SUM(A1)', "'=SUM(A1)"],
    ['+', '+1', "'+1"],
    ['+', '+1,2', `"'+1,2"`],
    ['-', '-2+3', "'-2+3"],
    ['@', '@SUM(A1)', "'@SUM(A1)"],
    ['tab', '\t=1', "'\t=1"],
    ['carriage return', '\r=1', `"'\r=1"`],
  ])('a field opening with %s is kept as text: %j is written %j', (_, value, field) => {
    expect(csvField(value)).toBe(field)
  })

  it.each([['a=b'], ['1-2'], ['mail@shop']])('%j, no formula at its start, is left as it is (or only quoted)', (value) => {
    expect(csvField(value).replace(/^"|"$/g, '')).toBe(value)
  })

  it('a day opens in a spreadsheet: byte-order mark, header, one row an event, Chinese intact', () => {
    const events: JournalEvent[] = [
      { ts: T0, theme: '7', kind: 'clock', op: 'start', gameLength: 3_600_000 },
      { ts: T0 + 61_000, theme: '7', kind: 'stage', id: 12345, name: '密码锁, 一号', from: 1, to: 3, fromLabel: '等待', toLabel: '提示"一"' },
      { ts: T0 + 62_000, theme: '', kind: 'config', op: 'saved' },
      { ts: T0 + 2_833_000, theme: '7', kind: 'clock', op: 'escape' },
    ]
    const csv = journalCsv('zh', events, (theme) => (theme === '7' ? '古墓 A' : ''))
    const bytes = csvBytes(csv)
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf])
    expect(new TextDecoder('utf-8', { ignoreBOM: false }).decode(bytes)).toBe(csv.slice(1))
    expect(csv.slice(1).split('\r\n')).toEqual([
      '时间,房间,类型,事件,数据,结果,通关用时',
      '2026-12-15 19:30:05.120,古墓 A,计时,计时开始(60分钟),"{""gameLength"":3600000,""op"":""start""}",,',
      '2026-12-15 19:31:06.120,古墓 A,状态,"密码锁, 一号: 等待 → 提示""一""","{""from"":1,""fromLabel"":""等待"",""id"":12345,""name"":""密码锁, 一号"",""to"":3,""toLabel"":""提示\\""一\\""""}",,',
      '2026-12-15 19:31:07.120,,配置,配置已保存,"{""op"":""saved""}",,',
      '2026-12-15 20:17:18.120,古墓 A,计时,通关,"{""op"":""escape""}",通关,47:13',
      '',
    ])
  })
})

describe('game ends in the export', () => {
  const clock = (s: number, op: string, theme = '7'): JournalEvent => ({ ts: T0 + s * 1000, theme, kind: 'clock', op })
  it('only the end the clock took counts, each room by its own clock', () => {
    const events = [clock(0, 'start'), clock(5, 'start', '8'), clock(600, 'escape'), clock(601, 'escape'), clock(700, 'fail', '8'), clock(800, 'resume', '8'), clock(900, 'fail', '8'), clock(950, 'fail', '9')]
    const ends = gameEnds(events)
    expect([...ends].map(([e, end]) => [e.theme, e.ts - T0, end])).toEqual([
      ['7', 600_000, { result: 'escaped', escapeTime: 600_000 }],
      ['8', 700_000, { result: 'failed' }],
      ['8', 900_000, { result: 'failed' }],
    ])
  })
})

describe('events in words', () => {
  it.each([
    [{ kind: 'clock', op: 'start', gameLength: 2_700_000, auto: true }, 'Clock started by itself (45 min)'],
    [{ kind: 'clock', op: 'minus' }, 'Minus one minute'],
    [{ kind: 'stage', name: 'Lock', from: 1, to: 5, fromLabel: 'Waiting' }, 'Lock: Waiting → 5'],
    [{ kind: 'stage', name: 'Lock', to: 1, toLabel: 'Waiting' }, 'Lock: – → Waiting'],
    [{ kind: 'command', name: 'Lock', list: 'gameList', value: 100, label: 'Solved', outcome: 'acknowledged' }, 'Command Lock: Solved, acknowledged'],
    [{ kind: 'command', name: 'Door', list: 'relayList', value: 255, outcome: 'failed' }, 'Command Door: on, failed after ten resends'],
    [{ kind: 'board', serial: 'SN-258', online: false }, 'Board SN-258 offline'],
    [{ kind: 'board', coreId: 259, online: true }, 'Board 259 online'],
    [{ kind: 'config', op: 'imported' }, 'Theme imported'],
    [{ kind: 'clock', op: 'fail' }, 'Not escaped'],
    [{ kind: 'hint', op: 'send', text: 'Look under the desk', prepared: 0 }, 'Hint sent: Look under the desk'],
    [{ kind: 'hint', op: 'undo' }, 'Last hint taken back'],
    [{ kind: 'mystery' }, 'mystery'],
  ])('%j', (fields, words) => {
    expect(describeEvent('en', { ts: 0, theme: '7', ...fields } as JournalEvent)).toBe(words)
  })

  it.each([
    [2_000, 'just now'],
    [42_000, '42 s ago'],
    [3_599_000, '59 min ago'],
    [7_300_000, '2 h ago'],
    [90_000_000, '1 d ago'],
  ])('%d ms ago reads %s', (ago, words) => {
    expect(relativeTime('en', T0, T0 + ago)).toBe(words)
  })
})

describe('virtualised rows', () => {
  it.each([
    // count, row px, scrollTop, view px -> first, last, offset, height
    [0, 40, 0, 400, [0, 0, 0, 0]],
    [50_000, 40, 0, 400, [0, 18, 0, 2_000_000]],
    [50_000, 40, 40_000, 400, [992, 1018, 39_680, 2_000_000]],
    // scrolled past the end (the list shrank): the last rows, not an empty window
    [100, 40, 1_000_000, 400, [82, 100, 3_280, 4_000]],
    [5, 40, 0, 400, [0, 5, 0, 200]],
  ])('%d rows of %d px at %d in %d px', (count, row, top, view, [first, last, offset, height]) => {
    expect(rowWindow(count, row, top, view)).toEqual({ first, last, offset, height })
  })
})
