// What a tile shows, in words as well as colour: its look, its face (the look, with offline
// told apart from "no state yet") and the state line under the name. Pure: no store, no
// socket, so tests and the screenshot build read the same rules.

import { textOf, type Language } from '../i18n'
import type { TileKind } from './kinds'
import { AUDIO_PLAYING } from './tools/frame'
import type { LinkState } from './tools/shop'
import type { Entry } from './tools/types'

/** The four looks of a tile; `drop` is not clickable. */
export type Look = 'await' | 'run' | 'success' | 'drop'
/** The drawn face: an inactive tile shows why (offline, not found yet, no state yet). */
export type Face = 'await' | 'run' | 'success' | 'nostate' | 'offline' | 'unknown'
/** The images of each face: its fill, its fill while pressed, and its mark. */
export const FACE_IMAGES: Readonly<Record<Face, { image: string; pressed: string; mark: string }>> = {
  await: { image: 'btn_0', pressed: 'btn_00', mark: 'mark_await' },
  run: { image: 'btn_1', pressed: 'btn_11', mark: 'mark_run' },
  success: { image: 'btn_2', pressed: 'btn_22', mark: 'mark_success' },
  nostate: { image: 'btn_3', pressed: 'btn_3', mark: 'mark_nostate' },
  unknown: { image: 'btn_3', pressed: 'btn_3', mark: 'mark_unknown' },
  offline: { image: 'btn_4', pressed: 'btn_4', mark: 'mark_nolink' },
}
/** The link to an entry's board as the operator should read it. */
export type EntryLink = LinkState
/** A command given from the tile that is still waiting, or that was given up. */
export type CommandMark = 'pending' | 'failed'

/** Texts the run-state dialog shows in both languages. */
export const STAGE_WAITING = '待激活'
export const STAGE_PLAYING = '游戏中'

export interface TileFacts {
  kind: TileKind
  link: EntryLink
  /** the tile's newest command, when it waits or was given up */
  command?: CommandMark
  /** ms since the epoch of the last run given from this console (combinations) */
  lastRun?: number
}

export interface TileView {
  look: Look
  face: Face
  /** the state line under the name */
  state: string
  /** the command mark's words, when there is a mark */
  commandWords?: string
  /** the accessible name: the entry's name and its state in words */
  label: string
}

function stageOf(entry: Entry): number {
  return entry.currStage ?? 0
}

export function ownTrackPlaying(entry: Entry): boolean {
  return stageOf(entry) === AUDIO_PLAYING && entry.musicObj?.dirx === entry.currDirx && entry.musicObj?.numx === entry.currNumx
}

/** The look of a game at a reported stage (1 and up). */
export function gameLook(stage: number): Exclude<Look, 'drop'> {
  return stage === 1 ? 'await' : stage === 100 ? 'success' : 'run'
}

/** The look of the described rules: online and a state reported, by kind. */
export function tileLook(entry: Entry, kind: TileKind, link: EntryLink): Look {
  if (link !== 'online') return 'drop'
  const stage = stageOf(entry)
  switch (kind) {
    case 0:
      return stage === 0 ? 'drop' : gameLook(stage)
    case 1:
      return stage === 0 ? 'await' : 'success'
    case 2:
      if (stage === 0) return 'drop'
      return ownTrackPlaying(entry) ? 'run' : 'await'
    default:
      if (stage === 0) return 'drop'
      return stage === 1 ? 'await' : 'success'
  }
}

/** The label of a game's stage: the two fixed ones, a result's label, or the number. */
export function stageLabel(entry: Entry, stage: number, lang: Language): string {
  if (stage === 1) return STAGE_WAITING
  if (stage === 2) return STAGE_PLAYING
  const result = entry.finishResult?.find((r) => r.stage === stage)
  if (result && result.label !== '') return result.label
  if (stage === 100) return textOf(lang, 'tile.solved')
  return `${textOf(lang, 'tile.stage')} ${stage}`
}

function clock(ms: number): string {
  const d = new Date(ms)
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
}

function stateWords(entry: Entry, facts: TileFacts, look: Look, lang: Language): string {
  if (facts.link === 'offline') return textOf(lang, 'tile.offline')
  if (facts.link === 'unknown') return textOf(lang, 'tile.unknown')
  if (look === 'drop') return textOf(lang, 'tile.noState')
  const stage = stageOf(entry)
  switch (facts.kind) {
    case 0:
      return stageLabel(entry, stage, lang)
    case 1:
      return textOf(lang, stage === 0 ? 'tile.relayOff' : 'tile.relayOn')
    case 2:
      // Whether this entry's own track plays: another one on the same board is not it.
      return textOf(lang, look === 'run' ? 'tile.playing' : 'tile.idle')
    default:
      if (facts.lastRun !== undefined) return `${textOf(lang, 'tile.lastRun')} ${clock(facts.lastRun)}`
      return textOf(lang, stage === 1 ? 'tile.ready' : 'tile.ran')
  }
}

/** Everything a tile shows of its entry, in the given language. */
export function tileView(entry: Entry, facts: TileFacts, lang: Language): TileView {
  const look = tileLook(entry, facts.kind, facts.link)
  const face: Face = look !== 'drop' ? look : facts.link === 'online' ? 'nostate' : facts.link
  const state = stateWords(entry, facts, look, lang)
  const pending = facts.command === 'pending'
  const commandWords = facts.command === undefined ? undefined : textOf(lang, pending ? 'tile.pending' : 'tile.failed')
  const name = entry.name ?? ''
  const label = [name, state, commandWords].filter((part) => part !== undefined && part !== '').join(', ')
  return { look, face, state, commandWords, label }
}
