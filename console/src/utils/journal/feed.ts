// What the console journals by itself: stages the boards report, boards going online and
// offline, commands with their outcome, configuration saved or imported; and the clock that
// starts by itself. Stages and board states are followed in the live themes (written only by
// the supervisor from what the boards report) and commands in their records until they
// settle, so this needs no hook in the device engine.
//
// Every console of the shop sees the same reports and journals them: the journal store takes
// the second of two equal reports as an echo (see `isEcho`), alike on every console.

import { toRaw, watch, type WatchStopHandle } from 'vue'
import { useCommands, type CommandRecord } from '../../stores/commands'
import { useStore } from '../../stores/console'
import { useJournal } from '../../stores/journal'
import { useJournalChannel } from '../../stores/journalChannel'
import { useSupervisor } from '../../stores/supervisor'
import { themeBoards } from '../tools/shop'
import type { Entry, ListName, Theme } from '../tools/types'
import { autoStart, finalEntryEscape } from './clockActions'
import { roomKey } from './rooms'
import { KIND_BOARD, KIND_COMMAND, KIND_CONFIG, KIND_STAGE, STAGE_WAITING, num, type JournalEvent, type NewEvent } from './types'

const STAGED: readonly ListName[] = ['gameList', 'combList']

/** A stage's label in the entry's result list, if it has one. */
export function stageLabel(entry: Entry, stage: number | undefined): string | undefined {
  if (stage === undefined) return undefined
  return entry.finishResult?.find((r) => r.stage === stage)?.label
}

/** The stage event of a report; `from` is the stage known before, if any. */
export function stageEvent(theme: string, list: ListName, entry: Entry, from: number | undefined, to: number): NewEvent {
  const event: NewEvent = { theme, kind: KIND_STAGE, list, id: entry.id, name: entry.name ?? '', to }
  const toLabel = stageLabel(entry, to)
  if (toLabel !== undefined) event.toLabel = toLabel
  if (from !== undefined) {
    event.from = from
    const fromLabel = stageLabel(entry, from)
    if (fromLabel !== undefined) event.fromLabel = fromLabel
  }
  return event
}

/** The stage the journal last holds for an entry of a room. */
export function journaledStage(events: readonly JournalEvent[], list: string, id: number): number | undefined {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i] as JournalEvent
    if (e.kind === KIND_STAGE && e.id === id && (e.list ?? 'gameList') === list) return num(e.to)
  }
  return undefined
}

/** Whether the journal last holds a board of a room as online (or offline). */
export function journaledOnline(events: readonly JournalEvent[], coreId: number): boolean | undefined {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i] as JournalEvent
    if (e.kind === KIND_BOARD && e.coreId === coreId) return e.online === true
  }
  return undefined
}

/**
 * Whether a board's link, seen now, is news for the journal. A board not yet heard since
 * discovery began is neither; online or offline is news unless this page saw it so last, or
 * (first seen) the journal holds it so last.
 */
export function boardNews(link: 'unknown' | 'online' | 'offline', seenBefore: boolean | undefined, journaled: boolean | undefined): boolean {
  if (link === 'unknown') return false
  const online = link === 'online'
  const known = seenBefore ?? journaled
  return known !== online
}

/** A command's outcome as an event; `failed` after its resends ran out. */
export function commandEvent(theme: string, list: ListName | undefined, entry: Entry | undefined, record: CommandRecord, value: number | undefined): NewEvent {
  const event: NewEvent = {
    theme,
    kind: KIND_COMMAND,
    outcome: record.state === 'acknowledged' ? 'acknowledged' : 'failed',
    resends: record.resends,
    sentAt: record.sentAt,
    messageId: record.messageId,
    type: record.type,
  }
  if (entry) {
    event.id = entry.id
    event.name = entry.name ?? ''
  }
  if (list) event.list = list
  if (record.retryOf !== undefined) event.retryOf = record.retryOf
  if (value !== undefined) {
    event.value = value
    const label = entry && (list === 'gameList' || list === 'combList') ? stageLabel(entry, value) : undefined
    if (label !== undefined) event.label = label
  }
  return event
}

export function journalConfig(op: 'saved' | 'imported'): boolean {
  return useJournalChannel().appendEvent({ theme: '', kind: KIND_CONFIG, op })
}

// Stage 0 is no report: it is what a re-initialisation writes while the board is unheard.
interface Seen {
  stages: Map<string, number>
  online: Map<string, boolean>
}

function followTheme(theme: Theme, key: string, seen: Seen): void {
  const journal = useJournal()
  STAGED.forEach((list) => {
    theme[list].forEach((entry, index) => {
      const stage = entry.currStage
      if (typeof stage !== 'number' || stage === 0) return
      const id = `${key}/${list}/${entry.id}`
      const known = seen.stages.get(id) ?? journaledStage(journal.roomEvents(key), list, entry.id)
      seen.stages.set(id, stage)
      if (known === stage) return
      useJournalChannel().appendEvent(stageEvent(key, list, entry, known, stage))
      // The room's first game leaving waiting starts its clock, when the room asks for it.
      if (list === 'gameList' && index === 0 && known === STAGE_WAITING) autoStart(key)
      // The room's final game solved ends it, escaped.
      if (list === 'gameList') finalEntryEscape(key, entry.id, stage)
    })
  })
  for (const board of themeBoards(theme, useSupervisor().recordOf(theme)?.view)) {
    if (board.link === 'unknown') continue
    const id = `${key}/${board.key}`
    const online = board.link === 'online'
    const before = seen.online.get(id)
    seen.online.set(id, online)
    if (!boardNews(board.link, before, before === undefined ? journaledOnline(journal.roomEvents(key), board.coreId) : undefined)) continue
    useJournalChannel().appendEvent({ theme: key, kind: KIND_BOARD, coreId: board.coreId, project: String(board.projectId), serial: board.serialNumber, online })
  }
}

/**
 * Follows every room's stages and boards from now on. Waits for the journal's read-back, so
 * that what it already holds is not journaled again.
 */
export function followRooms(): WatchStopHandle {
  const store = useStore()
  const journal = useJournal()
  const seen: Seen = { stages: new Map(), online: new Map() }
  // One flat snapshot of what is followed: a change anywhere in it runs one pass.
  const snapshot = () =>
    journal.loaded
      ? store.themeList.map((theme) => [
          roomKey(theme),
          STAGED.map((list) => theme[list].map((e) => e.currStage)),
          themeBoards(theme, useSupervisor().recordOf(theme)?.view).map((b) => b.link),
        ])
      : undefined
  return watch(
    snapshot,
    (now) => {
      if (!now) return
      for (const theme of store.themeList) followTheme(theme, roomKey(theme), seen)
    },
    { deep: true, immediate: true },
  )
}

/** The room and list an entry stands in. */
function placeOf(entry: Entry): { theme: string; list: ListName } | undefined {
  const raw = toRaw(entry)
  for (const theme of useStore().themeList) {
    for (const list of ['gameList', 'relayList', 'musicList', 'combList'] as const) {
      if (toRaw(theme[list]).includes(raw)) return { theme: roomKey(theme), list }
    }
  }
  return undefined
}

/**
 * Journals an operator's command once it is settled: acknowledged, or failed when the queue
 * gave it up after its resends. `record` is the store's own, whose state the supervisor moves.
 */
export function followCommand(record: CommandRecord, entry: Entry): void {
  const place = placeOf(entry)
  const settled = () => record.state === 'acknowledged' || record.state === 'givenUp'
  const journal = () => useJournalChannel().appendEvent(commandEvent(place?.theme ?? '', place?.list, entry, record, record.value))
  if (settled()) return void journal()
  const stop = watch(settled, (done) => {
    if (!done) return
    stop()
    journal()
  })
}

/** Follows every operator's command given from now on, each until it settles. */
export function followCommands(): WatchStopHandle {
  const commands = useCommands()
  // Each history record is looked at once: the new ones are those after the newest one seen.
  const seen = new WeakSet<CommandRecord>()
  const follow = () => {
    const list = commands.commandList
    const entryOf = commands.entryOf
    let first = list.length
    while (first > 0 && !seen.has(list[first - 1]!)) seen.add(list[--first]!)
    for (const record of list.slice(first)) {
      const entry = entryOf(record)
      if (entry) followCommand(record, entry)
    }
  }
  follow()
  return watch(() => commands.commandsGiven, follow, { flush: 'sync' })
}
