// What one page load keeps beside the screens' stores: the edition it runs as, its end of the
// console channel, its store awaiting the backend's answer and the parts it started once the
// backend answered. A fresh Pinia is a fresh page load: a channel never opened.

import { defineStore } from 'pinia'
import { markRaw, ref } from 'vue'
import { KORVANE_ONLINE } from '../settings'
import type { StoreWaiter } from '../utils/startUp'
import type { Notice } from '../utils/notify'
import type { ChannelListener, DeviceHandler, MessageHandler } from '../utils/webSocket'

/** What the page begins once, on the backend's first answer to it. */
export type OpenedPart = 'journal' | 'roomSettings'

/**
 * The page's channel: its newest connection, and after a close the tries again. Who takes
 * what arrives, and who hears of losses and returns, is installed by the page's start.
 */
export interface PageChannel {
  socket?: WebSocket
  messageHandler?: MessageHandler
  deviceHandler?: DeviceHandler
  listener?: ChannelListener
  /** when the channel was lost, while it is */
  lostSince?: number
  lossNotice?: Notice
  /** tries since the last open, and upgrades refused in a row */
  tries: number
  refused: number
  retry?: ReturnType<typeof setTimeout>
}

export const usePage = defineStore('page', () => {
  /** Edition flag: 1 online (cloud login, fetch and upload), 0 offline; the build's setting. */
  const online = ref<number>(KORVANE_ONLINE)
  // Not reactive: nothing redraws on a socket, a handler, a timer or a start.
  const channel = markRaw<PageChannel>({ tries: 0, refused: 0 })
  /** This console's store of the configuration, while the backend's answer is owed. */
  const storeAnswer = markRaw<{ waiter?: StoreWaiter }>({})
  const opened = markRaw(new Set<OpenedPart>())

  /** True the first time a part asks, false after: what starts on the first answer starts once. */
  function firstOpening(part: OpenedPart): boolean {
    if (opened.has(part)) return false
    opened.add(part)
    return true
  }

  /** Whether a part has begun on this page. */
  function hasOpened(part: OpenedPart): boolean {
    return opened.has(part)
  }

  return { online, channel, storeAnswer, firstOpening, hasOpened }
})
