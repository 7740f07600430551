// The display's own few words, in the room's display language. Before the first state the
// language is not known yet, and a notice says its words in both.

import { fill } from '../utils/fill'
import type { DisplayLanguage } from './state'

const TEXTS = {
  zh: {
    escapedIn: '通关 {time}',
    failed: '未通关',
    timeUp: '时间到',
    paused: '暂停',
    hintCount: '已用提示 {count}',
    connecting: '正在连接…',
    waiting: '连接中断，正在重新连接…',
    refused: '此显示地址的密钥无效，请向游戏主持人索取新的显示地址。',
    soundBlocked: '浏览器未允许播放提示音：请点击屏幕开启。',
  },
  en: {
    escapedIn: 'Escaped {time}',
    failed: 'Not escaped',
    timeUp: "Time's up",
    paused: 'Paused',
    hintCount: 'Hints used: {count}',
    connecting: 'Connecting…',
    waiting: 'Connection lost, reconnecting…',
    refused: "This display's key is not valid. Ask the game master for the new display address.",
    soundBlocked: 'The browser holds the hint chime back: click the screen to turn it on.',
  },
} as const

export type DisplayText = keyof (typeof TEXTS)['zh']

/** The text in the language, its `{name}` places filled. */
export function displayText(language: DisplayLanguage, key: DisplayText, values: Record<string, string | number> = {}): string {
  return fill(TEXTS[language][key], values)
}

/** The text in the language, or in both while it is not known. */
export function noticeText(language: DisplayLanguage | undefined, key: DisplayText): string {
  return language ? displayText(language, key) : `${displayText('zh', key)}\n${displayText('en', key)}`
}
