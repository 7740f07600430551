// The page's own storage (the browser profile's localStorage): the language and the calls'
// sound settings. A page without storage, or one that refuses it, keeps the defaults.

type Reader = Pick<Storage, 'getItem'>

export function readItem(key: string, storage: Reader | undefined): string | null {
  try {
    return storage?.getItem(key) ?? null
  } catch {
    return null
  }
}

/** Stores `value` under `key`, or removes the key for null. */
export function writeItem(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key)
    else localStorage.setItem(key, value)
  } catch (error) {
    console.error(`${key}:`, (error as Error).message)
  }
}
