// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { NOTICE_DURATION_MS, NOTICE_OFFSET_PX, notify } from '../src/utils/notify'

// Notices still on screen: a closing one is marked by its leave transition.
const open = () => [...document.querySelectorAll<HTMLElement>('.el-notification')].filter((el) => !el.className.includes('leave'))
const titles = () => open().map((el) => el.querySelector('.el-notification__title')!.textContent)
const advance = async (ms: number) => {
  vi.advanceTimersByTime(ms)
  await nextTick()
}

beforeEach(() => vi.useFakeTimers())
afterEach(async () => {
  await vi.runAllTimersAsync()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('notices', () => {
  it('show the catalogue title and the body in the bottom right', async () => {
    notify('error', 'notify.service1', { body: 'shop locked' })
    await nextTick()
    const [notice] = open()
    expect(titles()).toEqual(['请求失败'])
    expect(notice!.textContent).toContain('shop locked')
    expect(notice!.classList.contains('right')).toBe(true)
    // Clear of configuration mode's Save and Quit, 40 px from the bottom and 45 px high.
    expect(parseFloat(notice!.style.bottom)).toBeGreaterThanOrEqual(NOTICE_OFFSET_PX)
    expect(NOTICE_OFFSET_PX).toBeGreaterThan(40 + 45)
  })

  it('close after 4500 ms; a rest of the pointer stops the time and leaving restarts all of it', async () => {
    notify('success', 'notify.home1')
    notify('success', 'notify.login')
    await nextTick()
    const [rested] = open()
    await advance(3000)
    rested!.dispatchEvent(new Event('mouseenter'))
    await advance(NOTICE_DURATION_MS - 3000)
    expect(titles()).toEqual(['保存成功'])
    await advance(10_000)
    rested!.dispatchEvent(new Event('mouseleave'))
    await advance(NOTICE_DURATION_MS - 1)
    expect(titles()).toEqual(['保存成功'])
    await advance(1)
    expect(titles()).toEqual([])
  })

  it('a permanent notice stays beside a passing one, and runs its click action', async () => {
    const onClick = vi.fn()
    notify('error', 'notify.webSocket', { permanent: true, onClick })
    notify('warning', 'notify.module')
    await nextTick()
    expect(titles()).toEqual(['连接服务失败,点此重连', '当前音频繁忙'])
    await advance(60_000)
    expect(titles()).toEqual(['连接服务失败,点此重连'])
    open()[0]!.click()
    expect(onClick).toHaveBeenCalledOnce()
  })
})
