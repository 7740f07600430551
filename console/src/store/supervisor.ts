// The device supervisor's state: one record per theme of the shop (its timers, its
// retransmission queue and what the operator may see of its boards), the project last seen
// at each sender's address, and the message counter. A fresh Pinia gives a fresh one.

import { defineStore } from 'pinia'
import { markRaw, reactive, shallowRef, toRaw } from 'vue'
import type { CommandRecord } from '.'
import { MessageCounter } from '../utils/tools/frame'
import type { Id, Theme } from '../utils/tools/types'

type Timer = ReturnType<typeof setInterval>

import type { LinkState } from '../utils/tools/shop'
export type { LinkState }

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

/** What the screens read of one theme's supervision; observable. */
export interface ThemeView {
  /** per board, keyed by `boardKey` */
  boards: Record<string, LinkState>
  /** true once a discovery period has passed since the theme was (re)initialised: a board still unknown then is offline */
  settled: boolean
}

/** One theme's supervision. Timers and queue are plain: the screens never draw them. */
export interface ThemeRecord {
  /** the live theme, as the console state holds it (observable, so that the tiles follow) */
  theme: Theme
  /** discovery timers, one per project */
  radioInterval: Timer[]
  /** heartbeat timers, one per board that came online */
  heartInterval: Timer[]
  /** the retransmission timer, or none */
  cycleInterval: Timer | undefined
  /** the retransmission queue, in order of entry */
  cycleSendList: CycleEntry[]
  /** ends the unknown state one discovery period after a (re)initialisation */
  settleTimer: Timer | undefined
  view: ThemeView
}

export function newThemeRecord(theme: Theme): ThemeRecord {
  return markRaw({
    theme,
    radioInterval: [],
    heartInterval: [],
    cycleInterval: undefined,
    cycleSendList: [],
    settleTimer: undefined,
    view: reactive({ boards: {}, settled: false }),
  })
}

export const useSupervisor = defineStore('supervisor', () => {
  // Replaced (not mutated) when a record comes or goes, so that the screens follow.
  const records = shallowRef<ReadonlyMap<Theme, ThemeRecord>>(markRaw(new Map()))
  /** address text -> project whose key opened the last frame from there; read for every datagram */
  const senders = markRaw(new Map<string, Id>())
  const counter = markRaw(new MessageCounter())

  function recordOf(theme: Theme | undefined): ThemeRecord | undefined {
    return theme ? records.value.get(toRaw(theme)) : undefined
  }
  function addRecord(theme: Theme): ThemeRecord {
    const record = newThemeRecord(theme)
    const next = new Map(records.value)
    next.set(toRaw(theme), record)
    records.value = markRaw(next)
    return record
  }
  function dropRecord(theme: Theme): void {
    const next = new Map(records.value)
    next.delete(toRaw(theme))
    records.value = markRaw(next)
  }
  function nextMessageId(): number {
    return counter.next()
  }

  return { records, senders, recordOf, addRecord, dropRecord, nextMessageId }
})

export type Supervisor = ReturnType<typeof useSupervisor>
