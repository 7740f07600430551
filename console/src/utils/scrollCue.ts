// A list that scrolls without a visible bar tells that it goes on: `moreBelow` holds while
// part of it lies below the visible part.

import { nextTick, onBeforeUnmount, ref, watch } from 'vue'

export function useScrollCue() {
  const scroller = ref<HTMLElement>()
  const moreBelow = ref(false)
  function measure() {
    const el = scroller.value
    moreBelow.value = !!el && el.scrollTop + el.clientHeight < el.scrollHeight - 2
  }
  let observer: ResizeObserver | undefined
  watch(scroller, (el) => {
    observer?.disconnect()
    observer = undefined
    if (!el) return
    void nextTick(measure)
    // The content grows or the box appears: measured again.
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(measure)
      observer.observe(el)
      for (const child of el.children) observer.observe(child)
    }
  })
  onBeforeUnmount(() => observer?.disconnect())
  return { scroller, moreBelow, measure }
}
