import { describe, expect, it, vi } from 'vitest'
import { askBeforeLeaving, inAppWindow, reloadPage } from '../src/utils/leave'

// A window stand-in that keeps the listeners the page adds.
function fakeWindow() {
  const listeners: Array<(event: BeforeUnloadEvent) => void> = []
  return {
    listeners,
    addEventListener: (type: string, listener: (event: BeforeUnloadEvent) => void) => {
      if (type === 'beforeunload') listeners.push(listener)
    },
  }
}

function leave(listener: (event: BeforeUnloadEvent) => void) {
  const event = { preventDefault: vi.fn(), returnValue: undefined as unknown } as unknown as BeforeUnloadEvent
  listener(event)
  return vi.mocked(event.preventDefault).mock.calls.length > 0
}

describe('leaving the page', () => {
  it('knows the app window by its address alone', () => {
    expect(inAppWindow('?token=0123456789abcdef0123456789abcdef&window=app')).toBe(true)
    expect(inAppWindow('?token=0123456789abcdef0123456789abcdef')).toBe(false)
    expect(inAppWindow('?window=app2')).toBe(false)
  })

  it('asks in the app window only, and never when the page reloads itself', () => {
    const browser = fakeWindow()
    askBeforeLeaving(browser, '?token=0123456789abcdef0123456789abcdef')
    expect(browser.listeners).toHaveLength(0)

    const app = fakeWindow()
    askBeforeLeaving(app, '?token=0123456789abcdef0123456789abcdef&window=app')
    expect(app.listeners).toHaveLength(1)
    expect(leave(app.listeners[0]!)).toBe(true)

    const reload = vi.fn()
    vi.stubGlobal('location', { reload })
    reloadPage()
    expect(reload).toHaveBeenCalledOnce()
    expect(leave(app.listeners[0]!)).toBe(false)
    vi.unstubAllGlobals()
  })
})
