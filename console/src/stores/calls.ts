// The calls of the shop: what calls the game master now (see `utils/calls`), each call's
// place in the journal (raised once for every console, acknowledged once, ended) and the
// channel's own call, which only this page sees while it lasts and journals once it is back.

import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import { alarmEvent, journaledOpen, latestAlarm, type AlarmOp } from '../utils/calls/alarms'
import { nextCalls, openCalls, type Call } from '../utils/calls/calls'
import { CHANNEL_CAUSE, roomCauses, type Cause } from '../utils/calls/causes'
import type { RoomCall } from '../utils/calls/order'
import { useJournalChannel } from './journalChannel'
import { roomKey } from '../utils/journal/rooms'
import { KIND_ALARM } from '../utils/journal/types'
import { entryLink, themeBoards } from '../utils/tools/shop'
import type { Entry, ListName } from '../utils/tools/types'
import { useCommands } from './commands'
import { useStore } from './console'
import { useJournal } from './journal'
import { useRoomSettings } from './roomSettings'
import { useSound } from './sound'
import { useSupervisor } from './supervisor'

/** How often the calls are looked at again (time calls come due on their own). */
export const CALLS_TICK_MS = 1_000

export const useCalls = defineStore('calls', () => {
  const calls = shallowRef(new Map<string, Call>())
  /** when the channel closed, while it is closed */
  const lostSince = ref<number>()
  /** the backend refused this page's token: Korvane was started anew */
  const restarted = ref(false)
  const channelAcknowledged = ref(false)
  /** this page's last append per call, so a tick does not append again before the answer */
  const appended = new Map<string, AlarmOp>()
  let ticker: ReturnType<typeof setInterval> | undefined

  function causesAt(now: number): Cause[] {
    const store = useStore()
    const journal = useJournal()
    const supervisor = useSupervisor()
    const settings = useRoomSettings()
    const causes = store.themeList.flatMap((theme) => {
      const key = roomKey(theme)
      const { warningTime, idleTime } = settings.settingsOf(key)
      const boards = themeBoards(theme, supervisor.recordOf(theme)?.view)
      return roomCauses({ theme: key, name: theme.themeName, boards, events: journal.roomEvents(key), clock: journal.clockOf(key), warningTime, idleTime }, now)
    })
    return lostSince.value === undefined ? causes : [CHANNEL_CAUSE, ...causes]
  }

  function journaled(cause: Cause): AlarmOp | undefined {
    return latestAlarm(useJournal().roomEvents(cause.theme), cause.id)
  }

  function append(cause: Cause, op: AlarmOp): void {
    if (appended.get(cause.id) === op) return
    if (useJournalChannel().appendEvent(alarmEvent(cause, op))) appended.set(cause.id, op)
  }

  /** Raises in the journal what it does not hold open; ends there what ended here. */
  function journalCalls(before: ReadonlyMap<string, Call>, after: ReadonlyMap<string, Call>): void {
    if (!useJournal().loaded || lostSince.value !== undefined) return
    for (const call of openCalls(after)) {
      if (call.cause.kind !== 'channel' && !journaledOpen(journaled(call.cause))) append(call.cause, 'raise')
    }
    for (const [id, call] of before) {
      if (after.has(id) || call.cause.kind === 'channel') continue
      if (journaledOpen(journaled(call.cause))) append(call.cause, 'end')
      else appended.delete(id)
    }
  }

  function update(now: number = Date.now()): void {
    const before = calls.value
    calls.value = nextCalls(before, causesAt(now), now)
    journalCalls(before, calls.value)
    useSound().ring(open(), new Set(calls.value.keys()), now)
  }

  function isAcknowledged(call: Call): boolean {
    if (call.cause.kind === 'channel') return channelAcknowledged.value
    void useJournal().version
    return journaled(call.cause) === 'acknowledge'
  }

  /** The open calls with whether they are acknowledged, oldest first. */
  function open(): RoomCall[] {
    return openCalls(calls.value)
      .map((call) => ({ ...call, acknowledged: isAcknowledged(call) }))
      .sort((a, b) => a.raisedAt - b.raisedAt)
  }

  function openOf(theme: string): RoomCall[] {
    return open().filter((call) => call.cause.kind !== 'channel' && call.cause.theme === theme)
  }

  /** 确认: stops the call's tone and pulse on every console (through the journal). */
  function acknowledge(call: Call): boolean {
    if (call.cause.kind === 'channel') {
      channelAcknowledged.value = true
      return true
    }
    return useJournalChannel().appendForOperator(alarmEvent(call.cause, 'acknowledge'))
  }

  /** The entry a given-up command's call names, while its board is online. */
  function retryTarget(call: Call): { entry: Entry; list: ListName } | undefined {
    const command = call.cause.command
    if (!command) return undefined
    const theme = useStore().themeList.find((room) => roomKey(room) === call.cause.theme)
    const list = command.list as ListName
    const entry = theme?.[list]?.find((e) => e.id === command.id)
    if (!theme || !entry) return undefined
    return entryLink(entry, useSupervisor().recordOf(theme)?.view) === 'online' ? { entry, list } : undefined
  }

  function canRetry(call: Call): boolean {
    return retryTarget(call) !== undefined
  }

  /**
   * 重试: the same command again (the stage or the relay state it asked for, not another
   * toggle), journaled as a retry of the given-up one. Only while the entry's board is online.
   */
  function retry(call: Call): boolean {
    const target = retryTarget(call)
    const command = call.cause.command
    if (!target || !command) return false
    const supervisor = useSupervisor()
    const { entry, list } = target
    if (list === 'musicList') supervisor.sendMusic(entry)
    else if (command.value === undefined) return false
    else if (list === 'relayList') supervisor.sendRelay(entry, command.value)
    else supervisor.sendGame(entry, command.value)
    const sent = useCommands().lastCommandOf(entry)
    if (sent && command.messageId !== undefined) sent.retryOf = command.messageId
    return true
  }

  function channelLost(since: number): void {
    lostSince.value = since
    channelAcknowledged.value = false
    update(since)
  }

  /** The channel is open again: its loss goes into the journal now, with its start. */
  function channelBack(since: number, now: number = Date.now()): void {
    lostSince.value = undefined
    useJournalChannel().appendEvent({ theme: '', kind: KIND_ALARM, id: CHANNEL_CAUSE.id, op: 'lost', cause: CHANNEL_CAUSE.kind, since, until: now })
    update(now)
  }

  function channelRestarted(): void {
    restarted.value = true
  }

  function start(): void {
    if (ticker !== undefined) return
    update()
    ticker = setInterval(() => update(), CALLS_TICK_MS)
  }
  function stop(): void {
    if (ticker !== undefined) clearInterval(ticker)
    ticker = undefined
  }

  return { calls, lostSince, restarted, update, open, openOf, isAcknowledged, acknowledge, canRetry, retry, channelLost, channelBack, channelRestarted, start, stop }
})
