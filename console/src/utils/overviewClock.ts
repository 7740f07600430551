// The shop overview's one clock for its cards' "last heard" words, a second apart. The cards
// take it by injection rather than as a property: a property that changed every second would
// redraw every card whole, where only those words change.

import { inject, onBeforeUnmount, provide, ref, type InjectionKey, type Ref } from 'vue'

const overviewClock: InjectionKey<Readonly<Ref<number>>> = Symbol('overview clock')

/** Runs the clock (Date.now(), each second) for the calling component's cards, until it unmounts. */
export function provideOverviewClock(): void {
  const now = ref(Date.now())
  const clock = setInterval(() => (now.value = Date.now()), 1000)
  onBeforeUnmount(() => clearInterval(clock))
  provide(overviewClock, now)
}

/** The overview's clock; outside an overview, the time the caller was made. */
export function useOverviewClock(): Readonly<Ref<number>> {
  return inject(overviewClock, () => ref(Date.now()), true)
}
