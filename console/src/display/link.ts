// The display's connection: it comes back by itself after every loss, waiting longer after
// each failure in a row (1, 2, 4, 8, then every 15 s) and from 1 s again once a state came.

export const RETRY_DELAYS_MS = [1000, 2000, 4000, 8000, 15_000] as const

/** The wait before the next attempt after this many failures in a row (1 or more). */
export function retryDelay(failures: number): number {
  return RETRY_DELAYS_MS[Math.min(Math.max(failures, 1), RETRY_DELAYS_MS.length) - 1] ?? 15_000
}

/**
 * `open`: connected. `waiting`: lost, or not reachable; trying again. `refused`: the listener
 * answers but turns the connection down (a browser does not tell why; a key that is wrong or
 * renewed is the cause an operator can mend); trying again all the same.
 */
export type LinkStatus = 'connecting' | 'open' | 'waiting' | 'refused'

export interface LinkEvents {
  state(text: string): void
  status(status: LinkStatus): void
}

/** Whether the page's own address answers: the listener is there, so it refused the socket. */
async function listenerAnswers(pageUrl: string): Promise<boolean> {
  try {
    return (await fetch(pageUrl, { cache: 'no-store' })).ok
  } catch {
    return false
  }
}

export function openLink(socketUrl: string, pageUrl: string, events: LinkEvents): void {
  let failures = 0
  const connect = () => {
    let opened = false
    const socket = new WebSocket(socketUrl)
    socket.onopen = () => {
      opened = true
      events.status('open')
    }
    socket.onmessage = (message) => {
      failures = 0
      if (typeof message.data === 'string') events.state(message.data)
    }
    socket.onclose = () => {
      failures += 1
      void (opened ? Promise.resolve(false) : listenerAnswers(pageUrl)).then((refused) => {
        events.status(refused ? 'refused' : 'waiting')
        setTimeout(connect, retryDelay(failures))
      })
    }
  }
  events.status('connecting')
  connect()
}
