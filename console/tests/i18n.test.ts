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

  it('keeps the described texts that name a login with 登陆', () => {
    expect(textOf('zh', 'notify.login')).toBe('登陆成功')
    expect(textOf('zh', 'login.notice1')).toBe('请使用微信扫一扫登陆')
  })

  // The texts the console adds to the described ones: one word for a thing in each language,
  // the one the described texts use where they name it (主板状态).
  const own = (lang: 'zh' | 'en') =>
    keysOf(catalogues[lang])
      .filter((key) => /^(journal|shopView|tile|screen)\./.test(key) || ['shop.none', 'shop.again'].includes(key))
      .map((key) => [key, textOf(lang, key as TextKey)] as const)
  it.each([
    ['zh', '主板', /板卡|主机板|控制板/],
    ['zh', '已通关', /已完成|解谜|已解开/],
    ['zh', '登录', /登陆/],
    ['en', 'Board', /mainboard|controller|\bcard\b/i],
    ['en', 'Solved', /finished|completed|\bdone\b/i],
  ] as const)('our own %s texts say %s, never another word for it', (lang, word, others) => {
    const texts = own(lang)
    expect(texts.some(([, text]) => text.includes(word))).toBe(true)
    for (const [key, text] of texts) expect(text, key).not.toMatch(others)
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
