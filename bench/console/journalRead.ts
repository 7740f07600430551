// The console's share of the journal's read-back, in Node: a day of 50 000 events in answers
// of at most 1 MiB as the backend sends them, each parsed and handed to the journal's answer
// handler as the page's channel does, from the first read to the journal loaded. The answers'
// texts are made outside the timing. Run with ./run journal.
import { createPinia, setActivePinia } from 'pinia'
import { useJournal } from '../../console/src/stores/journal'
import { useJournalChannel } from '../../console/src/stores/journalChannel'
import { day, dayLines } from './journalDay.mjs'

const EVENTS = Number(process.env.KORVANE_BENCH_EVENTS ?? 50_000)
const ROUNDS = Number(process.env.KORVANE_BENCH_ROUNDS ?? 7)
const PAGE_BYTES = 1 << 20

const now = Date.now()
const today = day(now)
const lines: string[] = dayLines(EVENTS, now)

/** Today's answers as the backend pages them: whole lines, at most 1 MiB of them an answer. */
interface Page {
  from: number
  next: number
  more: boolean
  events: string
}
const pages: Page[] = []
{
  let from = 0
  let at = 0
  while (at < lines.length || pages.length === 0) {
    let bytes = 0
    const taken: string[] = []
    while (at < lines.length) {
      const size = Buffer.byteLength(lines[at]!) + 1
      if (taken.length > 0 && bytes + size > PAGE_BYTES) break
      taken.push(lines[at]!)
      bytes += size
      at++
    }
    pages.push({ from, next: from + bytes, more: at < lines.length, events: taken.join(',') })
    from += bytes
  }
}

function answerText(date: string, request: unknown, page: Page | undefined): string {
  const p = page ?? { from: 0, next: 0, more: false, events: '' }
  return `{"invokeMethod":"readJournal","value":{"date":"${date}","events":[${p.events}],"from":${p.from},"more":${p.more},"next":${p.next},"request":${JSON.stringify(request)},"success":true}}`
}

/** One read-back: the handler's time summed over the answers (wall and CPU), ms; and the answers' bytes. */
function readBack(crossing: boolean): { ms: number; cpu: number; parse: number; answers: number; bytes: number } {
  setActivePinia(createPinia())
  const asked: Record<string, unknown>[] = []
  const channel = useJournalChannel()
  channel.setSender((_, value) => (asked.push(value), true))
  const journal = useJournal()
  // Crossing: another console's append, answered just before the read, is newer than every page.
  if (crossing) journal.add({ ts: now, theme: '11', kind: 'stage', list: 'gameList', id: 1, from: 1, to: 2 })
  channel.readJournal(now)
  let ms = 0
  let cpu = 0
  let parse = 0
  let answers = 0
  let bytes = 0
  while (!journal.loaded) {
    const ask = asked.shift()
    if (!ask) throw new Error('the journal asked nothing more')
    const page = ask.date === today ? pages.find((p) => p.from === ask.from) : undefined
    const text = answerText(String(ask.date), ask.request, page)
    const start = performance.now()
    const used = process.cpuUsage()
    const envelope = JSON.parse(text)
    parse += performance.now() - start
    channel.onAnswer(envelope)
    const spent = process.cpuUsage(used)
    ms += performance.now() - start
    cpu += (spent.user + spent.system) / 1000
    answers++
    bytes += text.length
  }
  if (journal.events.length !== EVENTS + Number(crossing)) throw new Error(`${journal.events.length} events taken of ${EVENTS}`)
  return { ms, cpu, parse, answers, bytes }
}

const spread = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b)
  return `median ${sorted[Math.floor(sorted.length / 2)]!.toFixed(1)} ms [${sorted[0]!.toFixed(1)} – ${sorted.at(-1)!.toFixed(1)}]`
}
for (const crossing of [false, true]) {
  readBack(crossing)
  const runs = Array.from({ length: ROUNDS }, () => readBack(crossing))
  const first = runs[0]!
  console.log(
    `journal read-back${crossing ? ' crossing an append' : ''}, ${EVENTS} events in ${first.answers} answers (${(first.bytes / 1e6).toFixed(2)} MB), parsed and taken in, over ${ROUNDS} rounds:`,
  )
  console.log(
    `  wall time ${spread(runs.map((r) => r.ms))}, of which JSON.parse ${spread(runs.map((r) => r.parse))}; CPU time of the process ${spread(runs.map((r) => r.cpu))}`,
  )
}
