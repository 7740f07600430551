// Named tabs and tile kinds. A tile's kind is the tab it stands on; the system panel is the
// fifth tab and has no tiles.
import type { ListName } from './tools/types'

export const TAB_GAME = 0
export const TAB_RELAY = 1
export const TAB_AUDIO = 2
export const TAB_COMBINE = 3
export const TAB_SYSTEM = 4
/** The journal: the timeline, the sessions and the day's export. */
export const TAB_JOURNAL = 5

export type TileKind = typeof TAB_GAME | typeof TAB_RELAY | typeof TAB_AUDIO | typeof TAB_COMBINE
export type Tab = TileKind | typeof TAB_SYSTEM

/** The tile kinds in tab order. */
export const TILE_KINDS: readonly TileKind[] = [TAB_GAME, TAB_RELAY, TAB_AUDIO, TAB_COMBINE]

/** The theme's list that each tile kind shows. */
export const LIST_OF_KIND: Readonly<Record<TileKind, ListName>> = {
  [TAB_GAME]: 'gameList',
  [TAB_RELAY]: 'relayList',
  [TAB_AUDIO]: 'musicList',
  [TAB_COMBINE]: 'combList',
}

/** The four lists of a theme, in tab order. */
export const LISTS: readonly ListName[] = TILE_KINDS.map((kind) => LIST_OF_KIND[kind])
