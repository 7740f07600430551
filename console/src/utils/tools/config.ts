// The configuration document and the live themes. Each group of the document carries two
// theme texts: the cloud's default and this console's own set-up (names, visibility,
// order). Parsing merges them into the live themes; building writes the live themes back.

import { toRaw } from 'vue'
import type { Entry, GroupRecord, ListName, Theme, UIConfig } from './types'

/** Fields that always follow the default, per list. */
export const DEFAULT_FIELDS: Readonly<Record<ListName, readonly string[]>> = {
  gameList: ['id', 'number', 'systemName', 'finishResult', 'coreId'],
  relayList: ['id', 'number', 'systemName', 'coreId', 'addrObj'],
  musicList: ['id', 'number', 'systemName', 'coreId', 'addrObj', 'musicObj'],
  combList: ['id', 'number', 'systemName', 'coreId'],
}

const LISTS: readonly ListName[] = ['gameList', 'relayList', 'musicList', 'combList']

function absent(value: unknown): boolean {
  return value === undefined || value === null
}

/**
 * Identifier comparison: a number equals the text of its digits, and an absent value
 * equals an absent value.
 */
export function sameValue(a: unknown, b: unknown): boolean {
  // Two numbers, the common case of the reports' searches, without making their texts.
  if (typeof a === 'number' && typeof b === 'number') return a === b || (Number.isNaN(a) && Number.isNaN(b))
  if (absent(a) || absent(b)) return absent(a) && absent(b)
  const scalar = (v: unknown) => typeof v === 'number' || typeof v === 'string'
  if (scalar(a) && scalar(b)) return String(a) === String(b)
  return a === b
}

function sameKey(a: Entry, b: Entry): boolean {
  return sameValue(a.projectId, b.projectId) && sameValue(a.systemId, b.systemId)
}

function copyFields(from: Entry, to: Entry, fields: readonly string[]): void {
  for (const field of fields) {
    if (field in from) to[field] = from[field]
    else delete to[field]
  }
}

/** Keeps the first of each run of entries that `same` calls equal. */
function dropLaterDuplicates(list: Entry[], same: (a: Entry, b: Entry) => boolean): Entry[] {
  const kept: Entry[] = []
  for (const entry of list) {
    if (!kept.some((earlier) => same(earlier, entry))) kept.push(entry)
  }
  return kept
}

const sameRelay = (a: Entry, b: Entry) =>
  sameValue(a.addrObj?.portAddr, b.addrObj?.portAddr) &&
  sameValue(a.addrObj?.boardAddr, b.addrObj?.boardAddr) &&
  sameValue(a.coreId, b.coreId)

const sameAudio = (a: Entry, b: Entry) =>
  sameRelay(a, b) &&
  sameValue(a.musicObj?.numx, b.musicObj?.numx) &&
  sameValue(a.musicObj?.dirx, b.musicObj?.dirx)

/** Merges one list of the theme with the default's list of the same kind. */
export function mergeList(kind: ListName, theme: Entry[], defaults: Entry[]): Entry[] {
  const fields = DEFAULT_FIELDS[kind]
  const list = theme
  for (const d of defaults) {
    let matched = false
    for (const t of list) {
      if (sameKey(t, d)) {
        copyFields(d, t, fields)
        matched = true
      }
    }
    // Appended entries are matched by later defaults with the same key.
    if (!matched) list.push(d)
  }
  let merged = list.filter((t) => {
    let matched = false
    for (const d of defaults) {
      if (sameKey(t, d)) {
        copyFields(d, t, fields)
        matched = true
      }
    }
    return matched
  })
  if (kind === 'relayList') merged = dropLaterDuplicates(merged, sameRelay)
  if (kind === 'musicList') merged = dropLaterDuplicates(merged, sameAudio)
  return merged
}

function emptyText(value: unknown): boolean {
  return value === undefined || value === null || value === ''
}

class ConfigError extends Error {}

function parseTheme(text: string, what: string): Theme {
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch (error) {
    throw new ConfigError(`${what}: ${(error as Error).message}`)
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new ConfigError(`${what}: not a theme`)
  const theme = value as Theme
  for (const list of LISTS) {
    if (!Array.isArray(theme[list])) throw new ConfigError(`${what}: no ${list}`)
  }
  return theme
}

// The group each live theme came from, so that a rebuild writes it back there. Kept out
// of the theme itself, which is written out whole.
const themeGroups = new WeakMap<object, GroupRecord>()

/** The group a live theme came from, if any. */
export function themeGroup(theme: Theme): GroupRecord | undefined {
  return themeGroups.get(toRaw(theme))
}

/** The group id of the group a live theme came from, as text ('' when it has none). */
export function themeGroupId(theme: Theme): string {
  const id = themeGroups.get(toRaw(theme))?.id
  return id === undefined || id === null ? '' : String(id)
}

/** Merges the document into live themes (pure apart from filling empty `pcConfig`s). */
export function mergeUIConfig(doc: UIConfig): Theme[] {
  const groups = doc?.shopGroupsInfo
  if (!Array.isArray(groups)) throw new ConfigError('document without shopGroupsInfo')
  const pairs: { theme: Theme; defaults: Theme; group: GroupRecord }[] = []
  for (const group of groups) {
    if (emptyText(group.pcConfig)) group.pcConfig = group.defaultPcConfig
    if (emptyText(group.defaultPcConfig)) continue
    const defaults = parseTheme(String(group.defaultPcConfig), `defaultPcConfig of group ${String(group.id)}`)
    if (!Array.isArray(defaults.projectInfoArr)) throw new ConfigError(`defaultPcConfig of group ${String(group.id)}: no projectInfoArr`)
    const theme = parseTheme(String(group.pcConfig), `pcConfig of group ${String(group.id)}`)
    pairs.push({ theme, defaults, group })
  }
  return pairs.map(({ theme, defaults, group }) => {
    theme.projectInfoArr = defaults.projectInfoArr
    for (const list of LISTS) theme[list] = mergeList(list, theme[list], defaults[list])
    themeGroups.set(theme, group)
    return theme
  })
}

/** Sends an action to the backend (the link client's `websocketSendSer`). */
export type ActionSender = (action: string, data?: unknown) => void
