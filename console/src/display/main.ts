// The room display: one room's countdown, hint and end for its players, from the display
// listener's state messages. Its address carries the room's key: display.html?key=<key>.

import './display.css'
import { fitBox } from '../utils/fitText'
import type { ClockState } from '../utils/journal/clock'
import { makeChime } from './chime'
import { openLink, type LinkStatus } from './link'
import { parseDisplayState, type DisplayState } from './state'
import { noticeText, type DisplayText } from './texts'
import { chimes, clockOf, shownAt, type Shown } from './view'

const HINT_MIN_PX = 16
// A little past the second's change, so that the new second is there when the page looks.
const TICK_SLACK_MS = 20

const byId = (id: string) => document.getElementById(id) as HTMLElement
const main = document.querySelector('main') as HTMLElement
const slots = { shop: byId('shop'), time: byId('time'), status: byId('status'), hint: byId('hint'), count: byId('count') }
const notice = byId('notice')

let state: DisplayState | undefined
let clock: ClockState | undefined
/** the backend's clock less the local one, from the latest state */
let offset = 0
let link: LinkStatus = 'connecting'
let soundChecked = false
/** the newest hint's time seen since the page loaded */
let newestHint: number | undefined
let tick: ReturnType<typeof setTimeout> | undefined

const chime = makeChime()

function setText(el: HTMLElement, text: string): boolean {
  el.hidden = text === ''
  if (el.textContent === text) return false
  el.textContent = text
  return true
}

function renderNotice() {
  const key: DisplayText | undefined =
    link === 'refused' ? 'refused' : link === 'waiting' ? 'waiting' : link === 'connecting' ? 'connecting' : soundChecked && chime.blocked() ? 'soundBlocked' : undefined
  setText(notice, key ? noticeText(state?.language, key) : '')
  main.classList.toggle('refused', link === 'refused')
}

function render() {
  clearTimeout(tick)
  if (!state || !clock) return
  const shown: Shown = shownAt(state, clock, Date.now() + offset)
  main.dataset.scene = shown.scene
  setText(slots.shop, shown.shop)
  setText(slots.time, shown.time)
  setText(slots.status, shown.status)
  setText(slots.count, shown.count)
  if (setText(slots.hint, shown.hint)) fitBox(slots.hint, HINT_MIN_PX)
  if (shown.nextChange !== undefined) tick = setTimeout(render, shown.nextChange + TICK_SLACK_MS)
}

function receive(text: string) {
  const next = parseDisplayState(text)
  if (!next) return
  if (chimes(newestHint, next)) chime.play()
  newestHint = Math.max(newestHint ?? 0, next.hint?.ts ?? 0)
  offset = next.now - Date.now()
  document.documentElement.lang = next.language
  state = next
  clock = clockOf(next)
  render()
  renderNotice()
}

const key = new URLSearchParams(location.search).get('key') ?? ''
openLink(`ws://${location.host}/ws?key=${encodeURIComponent(key)}`, location.href, {
  state: receive,
  status(status) {
    link = status
    renderNotice()
  },
})

// Where sound is held back, the notice says so once the browser has had a moment to allow it.
setTimeout(() => {
  soundChecked = true
  renderNotice()
}, 1000)
chime.onAllowed(renderNotice)
document.addEventListener('click', () => chime.unlock())
window.addEventListener('resize', () => fitBox(slots.hint, HINT_MIN_PX))
