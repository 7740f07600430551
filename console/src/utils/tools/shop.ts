// Pure readings of a theme for the screens: its boards' links, its entries' states and its
// games by state. No store and no socket: the supervisor's view record is passed in.

import type { Entry, Id, Project, Theme } from './types'

/** A board's link as the operator sees it: not yet known since discovery began, online, or lost. */
export type LinkState = 'unknown' | 'online' | 'offline'

/** What a theme's supervision shows: per board (by `boardKey`) its link, and whether discovery has had a whole period. */
export interface LinkView {
  boards: Readonly<Record<string, LinkState>>
  settled: boolean
}

/** The integer of the decimal digits a text starts with (after blanks), or undefined. */
export function leadingNumber(text: string): number | undefined {
  const digits = /^\s*(\d+)/.exec(text)
  return digits ? Number(digits[1]) : undefined
}

/** One board's key: its project's number (001001 is 1001) and its board identifier. */
export function boardKey(projectId: Id | undefined, coreId: Id | undefined): string {
  const number = leadingNumber(String(projectId ?? ''))
  return `${number ?? String(projectId ?? '')}/${Number(coreId)}`
}

export interface BoardLink {
  serialNumber: string
  coreId: number
  projectId: Id
  key: string
  link: LinkState
  url: string
}

function linkOf(view: LinkView | undefined, key: string, online: boolean): LinkState {
  if (online) return 'online'
  return view?.boards[key] === 'offline' || view?.settled ? 'offline' : 'unknown'
}

/** Every board of a theme with its link, project by project. */
export function themeBoards(theme: Theme, view: LinkView | undefined): BoardLink[] {
  return (theme.projectInfoArr ?? []).flatMap((project: Project) =>
    (project.coreIdArr ?? []).map((board) => {
      const key = boardKey(project.projectId, board.coreId)
      return {
        serialNumber: String(board.serialNumber ?? board.coreId),
        coreId: board.coreId,
        projectId: project.projectId,
        key,
        link: linkOf(view, key, board.idLine === true),
        url: String(board.url ?? ''),
      }
    }),
  )
}

/** An entry's link: online while it has its board's address, else its board's state. */
export function entryLink(entry: Entry, view: LinkView | undefined): LinkState {
  if (entry.url) return 'online'
  return linkOf(view, boardKey(entry.projectId, entry.coreId), false)
}

export type GameState = 'none' | 'waiting' | 'playing' | 'solved'

/** A game's state in the tile's terms: stage 0 nothing reported, 1 waiting, 100 solved, any other playing. */
export function gameState(stage: number | undefined): GameState {
  if (!stage) return 'none'
  if (stage === 1) return 'waiting'
  return stage === 100 ? 'solved' : 'playing'
}
