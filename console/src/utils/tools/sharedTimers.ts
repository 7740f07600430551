// Repeating timers that several holders share by name: one discovery per project key and one
// heartbeat per board, however many themes list them. A timer runs while a holder holds it.

type Timer = ReturnType<typeof setInterval>

export class SharedTimers<Holder> {
  private readonly timers = new Map<string, { timer: Timer; holders: Set<Holder> }>()

  /** Whether a timer of this name runs. */
  has(name: string): boolean {
    return this.timers.has(name)
  }

  /** Adds a holder to a running timer; false when none of that name runs. */
  join(name: string, holder: Holder): boolean {
    const running = this.timers.get(name)
    running?.holders.add(holder)
    return running !== undefined
  }

  /** (Re)starts the timer of this name, its holders kept, `holder` among them. */
  start(name: string, holder: Holder, tick: () => void, period: number): void {
    const running = this.timers.get(name)
    if (running) clearInterval(running.timer)
    const holders = running?.holders ?? new Set<Holder>()
    holders.add(holder)
    this.timers.set(name, { timer: setInterval(tick, period), holders })
  }

  /** The first holder still holding the timer of this name. */
  firstHolder(name: string): Holder | undefined {
    return this.timers.get(name)?.holders.values().next().value
  }

  /** Ends a holder's share of every timer; a timer nobody holds any more stops. */
  release(holder: Holder): void {
    for (const [name, running] of this.timers) {
      if (!running.holders.delete(holder) || running.holders.size > 0) continue
      clearInterval(running.timer)
      this.timers.delete(name)
    }
  }
}
