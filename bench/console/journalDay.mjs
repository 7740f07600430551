// A busy shop's day as the backend stores it: one compact line an event, keys sorted, spread
// evenly from midnight to `now` over three rooms (55 % stages, 30 % commands, 10 % boards, 5 %
// clock events). Shared by the lab's timeline benchmark and the Node read-back benchmark.

export const ROOMS = [11, 12, 13]

/** Local date as the backend names its day files: YYYYMMDD. */
export const day = (ts) => {
  const d = new Date(ts)
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`
}

/** JSON with every object's keys sorted, as the backend writes a line. */
function sorted(value) {
  if (Array.isArray(value)) return `[${value.map(sorted).join(',')}]`
  if (value && typeof value === 'object') {
    return `{${Object.keys(value)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${sorted(value[k])}`)
      .join(',')}}`
  }
  return JSON.stringify(value)
}

/** `events` stored lines of today up to `now`, oldest first. */
export function dayLines(events, now) {
  const midnight = new Date(new Date(now).toDateString()).getTime()
  const step = Math.max(1, Math.floor((now - 1000 - midnight) / events))
  const lines = []
  for (let i = 0; i < events; i++) {
    const ts = midnight + i * step
    const theme = String(ROOMS[i % ROOMS.length])
    const r = i % 20
    let kind, data
    if (r < 11) {
      kind = 'stage'
      data = { from: 1 + (i % 5), fromLabel: '进行中', id: 100 + (i % 8), list: 'gameList', name: `谜题 ${1 + (i % 8)}`, to: 2 + (i % 5), toLabel: '提示 "一"' }
    } else if (r < 17) {
      kind = 'command'
      data = { id: 100 + (i % 8), list: 'gameList', messageId: i, name: `谜题 ${1 + (i % 8)}`, outcome: r === 16 ? 'failed' : 'acknowledged', resends: r === 16 ? 10 : 0, sentAt: ts - 40, type: 7, value: 3 }
    } else if (r < 19) {
      kind = 'board'
      data = { coreId: 258 + (i % 3), online: r === 17, project: '1001', serial: `B${i % 3}` }
    } else {
      kind = 'clock'
      data = i % 40 === 19 ? { gameLength: 3_600_000, op: 'start' } : { op: 'reset' }
    }
    lines.push(sorted({ data, kind, theme, ts }))
  }
  return lines
}
