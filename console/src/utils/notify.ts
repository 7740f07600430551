// Corner notices. Element Plus draws and stacks them; the timing is ours, because a
// notice must restart its full time when the pointer leaves it, where Element Plus would
// only resume the time that was left.

import { ElNotification } from 'element-plus/es/components/notification/index.mjs'
import 'element-plus/theme-chalk/base.css'
import 'element-plus/theme-chalk/el-notification.css'
import { t, type TextKey } from '../i18n'

export type NoticeKind = 'success' | 'warning' | 'error'

export const NOTICE_DURATION_MS = 4500
/**
 * The corner's first notice stands this far above the bottom edge, clear of configuration
 * mode's Save and Quit (40 px from the edge, 45 px high), so no notice ever covers them.
 */
export const NOTICE_OFFSET_PX = 100

export interface NoticeOptions {
  /** text under the title */
  body?: string
  /** stays until closed */
  permanent?: boolean
  /** runs when the notice itself (not its close control) is clicked */
  onClick?: () => void
}

export interface Notice {
  close(): void
}

let noticeCount = 0

/** Shows a notice in the bottom right corner, titled with the catalogue text of `title`. */
export function notify(kind: NoticeKind, title: TextKey, options: NoticeOptions = {}): Notice {
  const marker = `korvane-notice-${++noticeCount}`
  let timer: ReturnType<typeof setTimeout> | undefined
  const stopTimer = () => {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }
  const handle = ElNotification({
    type: kind,
    title: t(title),
    message: options.body ?? '',
    position: 'bottom-right',
    offset: NOTICE_OFFSET_PX,
    duration: 0,
    pauseOnHover: false,
    showClose: true,
    customClass: marker,
    onClick: options.onClick,
    onClose: stopTimer,
  })
  if (!options.permanent) {
    const startTimer = () => {
      stopTimer()
      timer = setTimeout(() => handle.close(), NOTICE_DURATION_MS)
    }
    const element = document.querySelector<HTMLElement>(`.${marker}`)
    element?.addEventListener('mouseenter', stopTimer)
    element?.addEventListener('mouseleave', startTimer)
    startTimer()
  }
  return handle
}
