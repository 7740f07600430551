// What a board's report means for the live themes: which themes a sender's frame concerns,
// which boards and entries a discovery answer reaches, which entries a data answer or a
// peripheral state sets. Handed the themes, they give back what to write and the supervisor
// writes it; only a re-initialisation's reset writes into the theme it is handed.

import { toRaw } from 'vue'
import { LISTS } from '../kinds'
import { sameValue } from './config'
import { keyName } from './crypto'
import { audioState, relayState, type DataAnswer, type PeripheralState } from './frame'
import { boardKey, leadingNumber, type LinkState } from './shop'
import type { Board, Entry, Id, ListName, Project, Theme } from './types'

export const boardsOf = (theme: Theme) => theme.projectInfoArr.flatMap((project) => project.coreIdArr ?? [])

/** The themes in which a board is online at `address`. */
export function themesHolding(themes: readonly Theme[], address: string): Theme[] {
  return themes.filter((theme) => boardsOf(theme).some((board) => board.url === address))
}

/**
 * The themes a sender's frame concerns: those where a board is online at its address, else
 * those that list the project its frame was opened with.
 */
export function themesOfSender(themes: readonly Theme[], address: string, projectId: Id | undefined): Theme[] {
  const holding = themesHolding(themes, address)
  if (holding.length > 0 || projectId === undefined) return holding
  const number = leadingNumber(String(projectId))
  return themes.filter((theme) => theme.projectInfoArr.some((project) => leadingNumber(String(project.projectId)) === number))
}

/** Whether a theme lists the project whose key `projectId` makes. */
export function listsProjectKey(theme: Theme, projectId: Id | undefined): boolean {
  const name = keyName(projectId)
  return theme.projectInfoArr.some((project) => keyName(project.projectId) === name)
}

/**
 * What a re-initialisation writes into a theme: every board offline without an address,
 * every entry without an address and at stage 0 (audio keeps its folder and file). Gives the
 * boards' links as the operator sees them from then on.
 */
export function resetLiveState(theme: Theme, boardsBecome: Exclude<LinkState, 'online'>): Record<string, LinkState> {
  const boards: Record<string, LinkState> = {}
  for (const project of theme.projectInfoArr) {
    for (const board of project.coreIdArr ?? []) {
      board.idLine = false
      board.url = ''
      boards[boardKey(project.projectId, board.coreId)] = boardsBecome
    }
  }
  for (const list of LISTS) {
    for (const entry of theme[list]) {
      entry.url = ''
      entry.currStage = 0
    }
  }
  return boards
}

export interface RadioTargets {
  /** boards that go online, with their project */
  boards: { project: Project; board: Board }[]
  /** entries that take the sender's address */
  entries: { list: ListName; entry: Entry }[]
}

/**
 * What a discovery answer of board `coreId` in project number `projectNumber` reaches in one
 * theme. A board of it already online ends the answer for this theme: nothing more is taken
 * (the boards before it in the list are kept, the entries are not touched).
 */
export function radioTargets(theme: Theme, coreId: number, projectNumber: number): RadioTargets {
  const ofProject = (projectId: unknown) => leadingNumber(String(projectId)) === projectNumber
  const targets: RadioTargets = { boards: [], entries: [] }
  for (const project of theme.projectInfoArr) {
    if (!ofProject(project.projectId)) continue
    for (const board of project.coreIdArr ?? []) {
      if (!sameValue(board.coreId, coreId)) continue
      if (board.idLine) return targets
      targets.boards.push({ project, board })
    }
  }
  // Entries follow the answer even when the theme's project list lacks the board.
  for (const list of LISTS) {
    for (const entry of matching(theme[list], (e) => sameValue(e.coreId, coreId) && ofProject(e.projectId))) targets.entries.push({ list, entry })
  }
  return targets
}

/** The games and combinations, in every theme, whose stage a data answer from `address` sets. */
export function dataAnswerTargets(themes: readonly Theme[], address: string, answer: DataAnswer): Entry[] {
  const ofEntry = (entry: Entry) => entry.url === address && sameValue(entry.id, answer.entryId)
  return themes.flatMap((theme) => [...matching(theme.gameList, ofEntry), ...matching(theme.combList, ofEntry)])
}

export interface EntryUpdate {
  entry: Entry
  state: Partial<Pick<Entry, 'currStage' | 'currDirx' | 'currNumx'>>
}

/** The audio and relay entries, in every theme, that a peripheral state from `address` sets, and to what. */
export function peripheralUpdates(themes: readonly Theme[], address: string, report: PeripheralState): EntryUpdate[] {
  const audio = audioState(report)
  const ofUnit = (entry: Entry) => entry.url === address && entry.addrObj !== undefined && sameValue(entry.addrObj.boardAddr, report.boardAddr)
  const updates: EntryUpdate[] = []
  for (const theme of themes) {
    if (audio) {
      for (const entry of matching(theme.musicList, ofUnit)) updates.push({ entry, state: { currStage: audio.status, currDirx: audio.dirx, currNumx: audio.numx } })
    }
    for (const entry of matching(theme.relayList, ofUnit)) {
      // A port beyond the last state byte keeps its state.
      const state = relayState(report, Number(entry.addrObj?.portAddr))
      if (state !== undefined) updates.push({ entry, state: { currStage: state } })
    }
  }
  return updates
}

// A report concerns a few entries of thousands: the search reads the plain records, and
// only the hits are given back as the observable ones, so that writes reach the tiles.
function matching(list: Entry[], test: (entry: Entry) => boolean): Entry[] {
  const hits: Entry[] = []
  toRaw(list).forEach((entry, index) => {
    if (test(entry)) hits.push(list[index] as Entry)
  })
  return hits
}
