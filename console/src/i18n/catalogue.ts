import type zh from './langs/zh'

type Sections = typeof zh

/** The shape both languages share: every section and name, texts free. */
export type Catalogue = { [S in keyof Sections]: { [N in keyof Sections[S]]: string } }

/** A text key: section, a point, name (`notify.home`). */
export type TextKey = {
  [S in keyof Sections]: `${S & string}.${keyof Sections[S] & string}`
}[keyof Sections]
