// The demo's check of its window, run inside the lab's PC namespace once Korvane starts:
//   node --experimental-websocket scripts/demo-check.mjs <DevTools address> <cloud stand-in address>
// Finds the console page among the engine's DevTools targets (QTWEBENGINE_REMOTE_DEBUGGING),
// records every notice the page shows from then on, waits until the stand-in has answered the
// page's shop fetch (its GET /control/log), and fails when it was never asked or the window shows
// an error notice. Notices last 4.5 s, so the page is watched rather than looked at once.

const [devtools, cloud] = process.argv.slice(2)
if (!devtools || !cloud) {
  console.error('usage: demo-check.mjs <DevTools host:port> <cloud stand-in host:port>')
  process.exit(2)
}
const FIND_PAGE_MS = 30_000
const CLOUD_ANSWER_MS = 30_000
// After the answer: what the page does with the shop (merge, store, discovery) shows by then.
const SETTLE_MS = 5_000

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function until(what, ms, check) {
  const deadline = Date.now() + ms
  for (;;) {
    const value = await check().catch(() => undefined)
    if (value) return value
    if (Date.now() > deadline) throw new Error(`${what} not within ${ms / 1000} s`)
    await sleep(200)
  }
}

// The page's DevTools socket: the target whose address is the console's index.html.
const target = await until('the console page among the DevTools targets', FIND_PAGE_MS, async () => {
  const targets = await (await fetch(`http://${devtools}/json/list`)).json()
  return targets.find((t) => t.type === 'page' && /\/index\.html(\?|$)/.test(t.url))
})

const socket = new WebSocket(target.webSocketDebuggerUrl)
await new Promise((resolve, reject) => {
  socket.onopen = resolve
  socket.onerror = () => reject(new Error('the page\'s DevTools socket did not open'))
})
let lastId = 0
const pending = new Map()
socket.onmessage = (message) => {
  const reply = JSON.parse(message.data)
  pending.get(reply.id)?.(reply)
  pending.delete(reply.id)
}
async function evaluate(expression) {
  const id = ++lastId
  const reply = await new Promise((resolve) => {
    pending.set(id, resolve)
    socket.send(JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } }))
  })
  if (reply.error || reply.result.exceptionDetails) throw new Error(`DevTools: ${JSON.stringify(reply)}`)
  return reply.result.result.value
}

// Every notice shown from now on (and those on screen now), with its kind and title.
const WATCH = `(() => {
  const seen = (window.demoNotices ??= [])
  const note = (element) => {
    if (element.demoSeen) return
    element.demoSeen = true
    const kind = ['error', 'warning', 'success'].find((k) => element.querySelector('.el-notification--' + k))
    seen.push({ kind: kind ?? 'plain', title: element.querySelector('.el-notification__title')?.textContent ?? '' })
  }
  const scan = () => document.querySelectorAll('.el-notification').forEach(note)
  new MutationObserver(scan).observe(document.documentElement, { childList: true, subtree: true })
  scan()
  return location.href
})()`
// The target may show before its document exists: tried again until the page has one.
await until('the page\'s document', FIND_PAGE_MS, () => evaluate(WATCH))

const asked = await until('an answered shop fetch in the stand-in\'s log', CLOUD_ANSWER_MS, async () => {
  const log = await (await fetch(`http://${cloud}/control/log`)).json()
  return log.requests.find((r) => r.endpoint === 'getShopInfoById' && r.outcome === 'answered')
}).catch((error) => {
  console.error(`demo-check: the window never fetched the shop from the stand-in: ${error.message}`)
  process.exit(1)
})
console.log(`demo-check: the stand-in answered the shop fetch (Origin ${asked.headers.origin ?? 'none'})`)

await sleep(SETTLE_MS)
const notices = await evaluate('window.demoNotices')
socket.close()
for (const notice of notices) console.log(`demo-check: notice ${notice.kind}: ${notice.title}`)
const errors = notices.filter((n) => n.kind === 'error')
if (errors.length > 0) {
  console.error(`demo-check: the window showed ${errors.length} error notice(s): ${errors.map((n) => n.title).join(', ')}`)
  process.exit(1)
}
console.log('demo-check: no error notice in the window')
