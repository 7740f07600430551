// Closing the Windows host's app window ends the page, and with it the supervision of every
// board (the Qt window only hides). There the page asks first; its own reloads do not ask.
// The host says which window the page is in by its address: `window=app`.

let askOnLeave = false
let leaving = false

/** Whether the page's address says it runs in the app window. */
export function inAppWindow(search: string = globalThis.location?.search ?? ''): boolean {
  return new URLSearchParams(search).get('window') === 'app'
}

function onBeforeUnload(event: BeforeUnloadEvent): void {
  if (!askOnLeave || leaving) return
  event.preventDefault()
  // Older Chromium asks only when returnValue is set.
  event.returnValue = ''
}

/** Asks before the page is left, in the app window only. */
export function askBeforeLeaving(target: Pick<Window, 'addEventListener'> = window, search?: string): void {
  askOnLeave = inAppWindow(search)
  if (askOnLeave) target.addEventListener('beforeunload', onBeforeUnload)
}

/** The page reloads itself (a new language, a new shop, an import): no question. */
export function reloadPage(): void {
  leaving = true
  location.reload()
}
