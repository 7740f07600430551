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

// Texts that two identifiers share exactly when `sameValue` calls them equal (absent values
// one class, numbers and texts by their text, anything else by identity), so that the merge
// finds an entry's matches by look-up instead of comparing every pair.
class ValueClasses {
  private readonly others = new Map<unknown, number>()

  private of(value: unknown): string {
    if (absent(value)) return 'a'
    if (typeof value === 'number' || typeof value === 'string') return `s${String(value)}`
    let id = this.others.get(value)
    if (id === undefined) this.others.set(value, (id = this.others.size))
    return `o${id}`
  }

  /** One text for several identifiers, whatever they hold. */
  key(values: readonly unknown[]): string {
    return values.map((value) => {
      const text = this.of(value)
      return `${text.length}:${text}`
    }).join('')
  }
}

function copyFields(from: Entry, to: Entry, fields: readonly string[]): void {
  for (const field of fields) {
    if (field in from) to[field] = from[field]
    else delete to[field]
  }
}

/** The entries of each key, in list order. */
function groupBy(list: readonly Entry[], key: (entry: Entry) => string): Map<string, Entry[]> {
  const groups = new Map<string, Entry[]>()
  for (const entry of list) {
    const k = key(entry)
    const group = groups.get(k)
    if (group) group.push(entry)
    else groups.set(k, [entry])
  }
  return groups
}

/** Keeps the first entry of each key. */
function dropLaterDuplicates(list: Entry[], key: (entry: Entry) => string): Entry[] {
  const seen = new Set<string>()
  return list.filter((entry) => {
    const k = key(entry)
    if (seen.has(k)) return false
    seen.add(k)
    return true
  })
}

/** Merges one list of the theme with the default's list of the same kind. */
export function mergeList(kind: ListName, theme: Entry[], defaults: Entry[]): Entry[] {
  const fields = DEFAULT_FIELDS[kind]
  const classes = new ValueClasses()
  // The key fields are never copied, so an entry's key stays what it was.
  const keyOf = (e: Entry) => classes.key([e.projectId, e.systemId])
  const list = theme
  const listed = groupBy(list, keyOf)
  for (const d of defaults) {
    const key = keyOf(d)
    const matches = listed.get(key)
    if (matches) for (const t of matches) copyFields(d, t, fields)
    // Appended entries are matched by later defaults with the same key.
    else {
      list.push(d)
      listed.set(key, [d])
    }
  }
  const byDefault = groupBy(defaults, keyOf)
  let merged = list.filter((t) => {
    const matches = byDefault.get(keyOf(t))
    if (!matches) return false
    for (const d of matches) copyFields(d, t, fields)
    return true
  })
  const relayKey = (e: Entry) => classes.key([e.addrObj?.portAddr, e.addrObj?.boardAddr, e.coreId])
  const audioKey = (e: Entry) => classes.key([e.addrObj?.portAddr, e.addrObj?.boardAddr, e.coreId, e.musicObj?.numx, e.musicObj?.dirx])
  if (kind === 'relayList') merged = dropLaterDuplicates(merged, relayKey)
  if (kind === 'musicList') merged = dropLaterDuplicates(merged, audioKey)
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

/** Sends an action to the backend (the link client's `websocketSendSer`); gives whether it left. */
export type ActionSender = (action: string, data?: unknown) => boolean
