// A name that must show whole (`v-fit-text="18"`): it wraps between words onto at most two
// lines, and when it still does not fit its box its type steps down a pixel at a time, to the
// given size at the least. Fitted again when its text or the width of its box changes, and
// once the fonts are in.

import type { Directive } from 'vue'

const LINES = 2

/** Whether the element's text fits its width in at most `lines` lines. */
export function fits(el: HTMLElement, lines: number): boolean {
  const lineHeight = parseFloat(getComputedStyle(el).lineHeight)
  return el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= lineHeight * lines + 1
}

/** Whether the element's text fits its own box, which keeps its size whatever the text. */
export function fitsBox(el: HTMLElement): boolean {
  return el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= el.clientHeight + 1
}

/** Sets the element's font size to the largest one, from its styled size down to `min`, for which `fit` holds. */
function shrinkUntil(el: HTMLElement, min: number, fit: (el: HTMLElement) => boolean) {
  el.style.fontSize = ''
  let size = parseFloat(getComputedStyle(el).fontSize)
  while (size > min && !fit(el)) {
    size = Math.max(min, size - 1)
    el.style.fontSize = `${size}px`
  }
}

/** Sets the element's font size to the largest one, from its styled size down to `min`, that fits. */
export function fitText(el: HTMLElement, min: number, lines = LINES) {
  shrinkUntil(el, min, (e) => fits(e, lines))
}

/** The same for a text of any length in a box of a set size: as large as the box takes it whole. */
export function fitBox(el: HTMLElement, min: number) {
  shrinkUntil(el, min, fitsBox)
}

interface Fitted {
  min: number
  text: string
  width: number
  observer?: ResizeObserver
}
const fitted = new WeakMap<HTMLElement, Fitted>()

export const vFitText: Directive<HTMLElement, number> = {
  mounted(el, { value }) {
    const state: Fitted = { min: value, text: el.textContent ?? '', width: -1 }
    fitted.set(el, state)
    // Only a new width asks for a new fit: the height follows from the fit itself.
    if (typeof ResizeObserver !== 'undefined' && el.parentElement) {
      state.observer = new ResizeObserver(([entry]) => {
        const width = entry?.contentRect.width ?? -1
        if (width === state.width) return
        state.width = width
        fitText(el, state.min)
      })
      state.observer.observe(el.parentElement)
    }
    fitText(el, value)
    void globalThis.document?.fonts?.ready.then(() => fitText(el, state.min))
  },
  updated(el, { value }) {
    const state = fitted.get(el)
    if (!state) return
    const text = el.textContent ?? ''
    if (text === state.text && value === state.min) return
    state.text = text
    state.min = value
    fitText(el, value)
  },
  unmounted(el) {
    fitted.get(el)?.observer?.disconnect()
    fitted.delete(el)
  },
}
