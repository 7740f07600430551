// Settings compiled into the console. Each one can be overridden at build time by an
// environment variable of the same name; a bad value stops the build instead of shipping
// a console that cannot talk to the boards or the cloud.

export interface BuildSettings {
  KORVANE_AES_KEY: string
  KORVANE_AES_IV: string
  KORVANE_ONLINE: number
  KORVANE_CLOUD_URL: string
  KORVANE_QR_URL: string
  KORVANE_DEV_CODE: string
}

// The key and IV must equal the boards' (the board simulator reads the same variables).
export const DEFAULT_SETTINGS: Readonly<BuildSettings> = {
  KORVANE_AES_KEY: '4b6f7276616e652d426173652d4b6579',
  KORVANE_AES_IV: '4b6f7276616e652d4672616d652d4956',
  KORVANE_ONLINE: 1,
  KORVANE_CLOUD_URL: 'https://cloud.tervolt.example',
  KORVANE_QR_URL: 'https://www.tervolt.example/',
  KORVANE_DEV_CODE: '#kvdev#',
}

const HEX_32 = /^[0-9a-fA-F]{32}$/

function fail(name: string, value: string, rule: string): never {
  throw new Error(`${name}=${JSON.stringify(value)}: ${rule}`)
}

function hex32(name: string, value: string): string {
  if (!HEX_32.test(value)) fail(name, value, 'must be exactly 32 hexadecimal digits (16 bytes)')
  return value.toLowerCase()
}

function httpUrl(name: string, value: string): string {
  let url: URL
  try {
    url = new URL(value)
  } catch {
    fail(name, value, 'must be an absolute http(s) address')
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    fail(name, value, 'must be an absolute http(s) address')
  }
  return value
}

// The QR text is this address with "staticfile/uuid=..." written straight after it.
function prefixUrl(name: string, value: string): string {
  httpUrl(name, value)
  if (!value.endsWith('/')) fail(name, value, 'must end with a slash')
  return value
}

/** Reads the settings from `env`, falling back to the defaults; throws on a bad value. */
export function readBuildSettings(env: Record<string, string | undefined>): BuildSettings {
  const pick = (name: keyof BuildSettings): string => {
    const value = env[name]
    return value === undefined || value === '' ? String(DEFAULT_SETTINGS[name]) : value
  }
  const online = pick('KORVANE_ONLINE')
  if (online !== '0' && online !== '1') fail('KORVANE_ONLINE', online, 'must be 0 or 1')
  const devCode = pick('KORVANE_DEV_CODE')
  if ([...devCode].length !== 7) fail('KORVANE_DEV_CODE', devCode, 'must be exactly 7 characters')
  return {
    KORVANE_AES_KEY: hex32('KORVANE_AES_KEY', pick('KORVANE_AES_KEY')),
    KORVANE_AES_IV: hex32('KORVANE_AES_IV', pick('KORVANE_AES_IV')),
    KORVANE_ONLINE: Number(online),
    KORVANE_CLOUD_URL: httpUrl('KORVANE_CLOUD_URL', pick('KORVANE_CLOUD_URL')),
    KORVANE_QR_URL: prefixUrl('KORVANE_QR_URL', pick('KORVANE_QR_URL')),
    KORVANE_DEV_CODE: devCode,
  }
}

/** The `define` table that puts the settings into src/settings.ts. */
export function settingsDefines(settings: BuildSettings): Record<string, string> {
  const defines: Record<string, string> = {}
  for (const [name, value] of Object.entries(settings)) {
    defines[`__${name}__`] = JSON.stringify(value)
  }
  return defines
}
