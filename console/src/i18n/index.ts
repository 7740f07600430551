// The text catalogue. The language is chosen once per page load from the stored key
// `language`; switching stores the new one and reloads the page.

import type { Catalogue, TextKey } from './catalogue'
import { readItem } from '../utils/pageStorage'
import en from './langs/en'
import zh from './langs/zh'

export type { Catalogue, TextKey }
export type Language = 'zh' | 'en'

export const LANGUAGE_KEY = 'language'
export const catalogues: Readonly<Record<Language, Catalogue>> = { zh, en }

/** "en" only when stored as such; everything else, or no storage at all, is "zh". */
export function readLanguage(storage: Pick<Storage, 'getItem'> | undefined): Language {
  return readItem(LANGUAGE_KEY, storage) === 'en' ? 'en' : 'zh'
}

export const language: Language = readLanguage(globalThis.localStorage)

export function textOf(lang: Language, key: TextKey): string {
  const [section, name] = key.split('.') as [keyof Catalogue, string]
  return (catalogues[lang][section] as Record<string, string>)[name] ?? key
}

/** The active language's text of a key. */
export function t(key: TextKey): string {
  return textOf(language, key)
}
