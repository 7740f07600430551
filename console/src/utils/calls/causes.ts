// What calls the game master, read from one room's state at a moment: its boards' links, its
// journal (commands given up, the clock, stages and hints) and its settings. Pure: the calls
// store feeds it the stores' state and the time.

import { remaining, type ClockState } from '../journal/clock'
import { KIND_CLOCK, KIND_COMMAND, KIND_STAGE, num, type JournalEvent } from '../journal/types'
import type { BoardLink } from '../tools/shop'

export type CauseKind = 'board' | 'command' | 'warning' | 'end' | 'idle' | 'channel'

/** Faults call until mended; time calls until the game ends. */
export const FAULT_KINDS: readonly CauseKind[] = ['board', 'command', 'channel']

export interface Cause {
  /** made from what calls: the same fault seen again, or on another console, has the same id */
  id: string
  kind: CauseKind
  /** the room's group id as text; '' for the whole console */
  theme: string
  /** the room's name as the menu shows it; '' for the whole console */
  room: string
  /** what calls, in the room's own words: a board's serial number, an entry's name */
  subject: string
  /** of a given-up command: its list, entry id, intended value and message id */
  command?: { list: string; id: number; value?: number; messageId?: number }
}

/** The kind of event a hint given leaves (a hint stage reported is a stage event too). */
export const KIND_HINT = 'hint'
/** Clock operations that end a game before its reset. */
export const GAME_END_OPS: readonly string[] = ['escape', 'fail']

export interface RoomState {
  theme: string
  name: string
  boards: readonly BoardLink[]
  /** the room's journal events, oldest first */
  events: readonly JournalEvent[]
  clock: ClockState
  warningTime: number
  idleTime: number
}

export function isFault(kind: CauseKind): boolean {
  return FAULT_KINDS.includes(kind)
}

function boardCauses(room: RoomState): Cause[] {
  return room.boards
    .filter((board) => board.link === 'offline')
    .map((board) => ({ id: `board:${room.theme}:${board.key}`, kind: 'board', theme: room.theme, room: room.name, subject: board.serialNumber }))
}

/**
 * Entries whose newest command since the last reset was given up. The journal holds each
 * command once settled, so every console reads the same.
 */
function commandCauses(room: RoomState): Cause[] {
  const seen = new Set<string>()
  const causes: Cause[] = []
  for (let i = room.events.length - 1; i >= 0; i--) {
    const e = room.events[i] as JournalEvent
    if (e.kind === KIND_CLOCK && e.op === 'reset') break
    if (e.kind !== KIND_COMMAND || typeof e.id !== 'number') continue
    const list = typeof e.list === 'string' ? e.list : 'gameList'
    const key = `${list}/${e.id}`
    if (seen.has(key)) continue
    seen.add(key)
    if (e.outcome !== 'failed') continue
    const command: NonNullable<Cause['command']> = { list, id: e.id }
    const value = num(e.value)
    const messageId = num(e.messageId)
    if (value !== undefined) command.value = value
    if (messageId !== undefined) command.messageId = messageId
    causes.push({ id: `command:${room.theme}:${key}`, kind: 'command', theme: room.theme, room: room.name, subject: typeof e.name === 'string' ? e.name : String(e.id), command })
  }
  return causes.reverse()
}

/** Whether the game begun at `startedAt` was ended (escaped or failed) before its reset. */
function gameEnded(events: readonly JournalEvent[], startedAt: number): boolean {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i] as JournalEvent
    if (e.ts < startedAt) return false
    if (e.kind === KIND_CLOCK && GAME_END_OPS.includes(String(e.op))) return true
  }
  return false
}

/** The newest stage change or hint of the game begun at `startedAt`, if any. */
function lastActivity(events: readonly JournalEvent[], startedAt: number): number | undefined {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i] as JournalEvent
    if (e.ts < startedAt) return undefined
    if ((e.kind === KIND_STAGE && e.to !== e.from) || e.kind === KIND_HINT) return e.ts
  }
  return undefined
}

function timeCauses(room: RoomState, now: number): Cause[] {
  const { clock, theme, name } = room
  const startedAt = clock.startedAt
  if (clock.phase === 'idle' || startedAt === undefined || gameEnded(room.events, startedAt)) return []
  const causes: Cause[] = []
  const left = remaining(clock, now)
  // The end takes over from the warning: one time call at a time per game.
  if (left <= 0) causes.push({ id: `end:${theme}:${startedAt}`, kind: 'end', theme, room: name, subject: '' })
  else if (room.warningTime > 0 && left <= room.warningTime) causes.push({ id: `warning:${theme}:${startedAt}`, kind: 'warning', theme, room: name, subject: '' })
  if (clock.phase === 'running' && clock.runningSince !== undefined && room.idleTime > 0) {
    const since = Math.max(clock.runningSince, lastActivity(room.events, startedAt) ?? startedAt)
    if (now - since >= room.idleTime) causes.push({ id: `idle:${theme}:${since}`, kind: 'idle', theme, room: name, subject: '' })
  }
  return causes
}

/** Everything that calls in a room at `now`. */
export function roomCauses(room: RoomState, now: number): Cause[] {
  return [...boardCauses(room), ...commandCauses(room), ...timeCauses(room, now)]
}

export const CHANNEL_CAUSE: Readonly<Cause> = Object.freeze({ id: 'channel', kind: 'channel', theme: '', room: '', subject: '' })
