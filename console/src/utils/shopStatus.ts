// The shop as the screens read it: every theme's boards and games, the boards that are
// offline, and each entry's link and command state for its tile. Reads the console state and
// the supervisor's view records; sends nothing.

import { computed, toRaw } from 'vue'
import { t } from '../i18n'
import { useCommands, type CommandRecord } from '../stores/commands'
import { useStore } from '../stores/console'
import { useSupervisor } from '../stores/supervisor'
import { LIST_OF_KIND, TAB_GAME } from './kinds'
import type { CommandMark } from './tileView'
import { entryLink, gameState, themeBoards, type BoardLink, type LinkState } from './tools/shop'
import type { Entry, Theme } from './tools/types'

/** A tile's command mark: waiting for its acknowledgement, or given up after ten resends (until the next command). */
export function commandMark(command: CommandRecord | undefined): CommandMark | undefined {
  const state = command?.state
  if (state === 'sent' || state === 'resent') return 'pending'
  return state === 'givenUp' ? 'failed' : undefined
}

export interface EntryStatus {
  link: LinkState
  command: CommandMark | undefined
}

/** What a tile shows besides its stage: its board's link and its newest command's mark. */
export function entryStatus(entry: Entry, theme?: Theme): EntryStatus {
  const view = useSupervisor().recordOf(theme ?? useStore().currentTheme)?.view
  return { link: entryLink(entry, view), command: commandMark(useCommands().lastCommandOf(entry)) }
}

export interface OfflineBoard extends BoardLink {
  themeIndex: number
  themeName: string
}

/** The offline boards of one theme. */
export function offlineBoardsOf(theme: Theme): BoardLink[] {
  return themeBoards(theme, useSupervisor().recordOf(theme)?.view).filter((board) => board.link === 'offline')
}

/** Every offline board of the shop, theme by theme; follows the boards' links only. */
export function useOfflineBoards() {
  const store = useStore()
  return computed<OfflineBoard[]>(() =>
    store.themeList.flatMap((theme, themeIndex) =>
      offlineBoardsOf(theme).map((board) => ({ ...board, themeIndex, themeName: theme.themeName })),
    ),
  )
}

export interface ThemeSummary {
  boards: BoardLink[]
  online: number
  offline: BoardLink[]
  games: { waiting: number; playing: number; solved: number }
  pending: number
  failed: number
}

/** One theme at a glance: boards online of all, its games by state, its tiles' commands. */
export function summarise(theme: Theme): ThemeSummary {
  const lastCommandOf = useCommands().lastCommandOf
  const boards = themeBoards(theme, useSupervisor().recordOf(theme)?.view)
  const games = { waiting: 0, playing: 0, solved: 0 }
  for (const game of theme[LIST_OF_KIND[TAB_GAME]]) {
    if (!game.url) continue
    const state = gameState(game.currStage)
    if (state !== 'none') games[state]++
  }
  let pending = 0
  let failed = 0
  for (const list of Object.values(LIST_OF_KIND)) {
    for (const entry of theme[list]) {
      const mark = commandMark(lastCommandOf(entry))
      if (mark === 'pending') pending++
      else if (mark === 'failed') failed++
    }
  }
  return {
    boards,
    online: boards.filter((board) => board.link === 'online').length,
    offline: boards.filter((board) => board.link === 'offline'),
    games,
    pending,
    failed,
  }
}

/**
 * When a theme's boards were last heard (Date.now() time), undefined when never. Read
 * without tracking: every frame updates it; the caller's clock redraws it.
 */
export function lastHeardOf(theme: Theme): number | undefined {
  const links = useCommands().boardLinks
  let last: number | undefined
  for (const project of toRaw(theme).projectInfoArr ?? []) {
    for (const board of project.coreIdArr ?? []) {
      const heard = board.url ? links[board.url]?.lastHeard : undefined
      if (heard !== undefined && (last === undefined || heard > last)) last = heard
    }
  }
  return last
}

/**
 * Under this a theme's boards were heard "just now": a room at rest is heard at least every
 * heartbeat period, so its card's words stand still rather than counting every second.
 */
export const HEARD_JUST_NOW_MS = 5_000

/** The words for when a theme's boards were last heard, at `now` (Date.now() time). */
export function heardWords(theme: Theme, now: number): string {
  const last = lastHeardOf(theme)
  if (last === undefined) return t('shopView.never')
  if (now - last < HEARD_JUST_NOW_MS) return `${t('shopView.heard')} ${t('journal.justNow')}`
  return `${t('shopView.heard')} ${Math.max(0, Math.round((now - last) / 1000))} ${t('shopView.secondsAgo')}`
}

/** A card's commands waiting and failed, in words ('' when none), each counted in its own number. */
export function commandWords(pending: number, failed: number): string {
  const parts = []
  if (pending > 0) parts.push(`${pending} ${t(pending === 1 ? 'shopView.pendingOne' : 'shopView.pending')}`)
  if (failed > 0) parts.push(`${failed} ${t(failed === 1 ? 'shopView.failedOne' : 'shopView.failed')}`)
  return parts.join(' · ')
}
