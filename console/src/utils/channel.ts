// The backend gives the page a per-start channel token in its address
// (index.html?token=<32 hex digits>); the console channel must present it.

const TOKEN = /^[0-9a-fA-F]{32}$/

/** The channel token from a page address query, or '' when it holds none. */
export function channelToken(search: string = globalThis.location?.search ?? ''): string {
  const token = new URLSearchParams(search).get('token') ?? ''
  return TOKEN.test(token) ? token : ''
}
