// The retransmission queue of one theme: frames waiting for their board's acknowledgement,
// in order of entry. It knows the resend rule and nothing of timers, themes or sockets: the
// supervisor runs a pass per tick and settles what the queue gives back.

import type { Id } from './types'

export type CommandState = 'sent' | 'resent' | 'acknowledged' | 'givenUp'

/** One frame that went through the retransmission queue, as the operator may follow it. */
export interface CommandRecord {
  messageId: number
  /** message type, bytes 4-5 */
  type: number
  url: string
  projectId: Id | undefined
  state: CommandState
  /** resends made so far */
  resends: number
  sentAt: number
  /** when it was acknowledged or given up */
  settledAt?: number
  /** the value an operator's command asked for (a stage, a relay state) */
  value?: number
  /** the message id of the given-up command this one retries */
  retryOf?: number
}

export interface CycleEntry {
  /** destination address */
  url: string
  /** the plaintext frame, resent unchanged */
  data: Uint8Array
  /** project whose key encrypts every sending */
  key: Id | undefined
  /** resends made so far */
  count: number
  /** what the operator sees of it; no part of the protocol */
  record: CommandRecord
}

/** Resends of one queued frame before its theme is given up and rediscovered. */
export const MAX_RESENDS = 10

/** Sends a frame to an address under a project's key. */
export type FrameSender = (address: string, frame: Uint8Array, projectId: Id | undefined) => void

function sameMessageId(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  return a[6] === b[6] && a[7] === b[7] && a[8] === b[8] && a[9] === b[9]
}

export class CycleQueue {
  entries: CycleEntry[] = []

  add(entry: CycleEntry): void {
    this.entries.push(entry)
  }

  /** Removes and gives back every entry sent to `url` that the acknowledgement answers. */
  clear(url: string, ack: ArrayLike<number>): CycleEntry[] {
    const cleared: CycleEntry[] = []
    let kept = 0
    for (const entry of this.entries) {
      if (entry.url === url && sameMessageId(entry.data, ack)) cleared.push(entry)
      else this.entries[kept++] = entry
    }
    this.entries.length = kept
    return cleared
  }

  /**
   * One pass from the front: each entry is resent and counted, until the first one that has
   * had all its resends, which is given back (the queue's give-up); the entries after it are
   * neither resent nor counted.
   */
  pass(resend: (entry: CycleEntry) => void): CycleEntry | undefined {
    for (const entry of this.entries) {
      if (entry.count >= MAX_RESENDS) return entry
      entry.count++
      resend(entry)
    }
    return undefined
  }

  /** Empties the queue, giving back what it held. */
  drain(): CycleEntry[] {
    const held = this.entries
    this.entries = []
    return held
  }
}
