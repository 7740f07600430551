import { describe, expect, it } from 'vitest'
import { catalogues, readLanguage, textOf, type TextKey } from '../src/i18n'

const keysOf = (catalogue: object) =>
  Object.entries(catalogue).flatMap(([section, names]) => Object.keys(names as object).map((name) => `${section}.${name}`))

describe('text catalogue', () => {
  it('every key has a text in both languages', () => {
    const zh = keysOf(catalogues.zh).sort()
    expect(keysOf(catalogues.en).sort()).toEqual(zh)
    for (const key of zh) {
      expect(textOf('zh', key as TextKey), key).not.toBe('')
      expect(textOf('en', key as TextKey), key).not.toBe('')
    }
    // The entries no screen shows are part of it too.
    expect(zh).toEqual(expect.arrayContaining(['system.export', 'system.synchronization', 'dialogBox.password', 'notify.system3', 'notify.service']))
  })

  it('keeps the characters that look like slips', () => {
    expect(textOf('en', 'system.version')).toBe('Korvane\uFF08KRV)')
    expect(textOf('zh', 'system.version1').startsWith(' ')).toBe(true)
    expect(textOf('en', 'system.version1').startsWith(' ')).toBe(true)
    expect(textOf('zh', 'system.messageText').endsWith('?')).toBe(true)
    expect(textOf('zh', 'moduleBox.title').endsWith(':')).toBe(true)
    expect(textOf('zh', 'notify.webSocket')).toBe('连接服务失败,点此重连')
  })

  it.each([
    [undefined, 'zh'],
    [null, 'zh'],
    ['zh', 'zh'],
    ['en', 'en'],
    ['fr', 'zh'],
  ])('stored language %j reads as %s', (stored, language) => {
    expect(readLanguage({ getItem: () => stored ?? null })).toBe(language)
  })

  it('unreadable storage reads as zh', () => {
    expect(
      readLanguage({
        getItem: () => {
          throw new Error('denied')
        },
      }),
    ).toBe('zh')
    expect(readLanguage(undefined)).toBe('zh')
  })
})
