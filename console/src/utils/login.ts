// The QR login and the shop selection: the login identifier, the QR text, what a login
// answer means for the window that asked, and loading the shop the operator chose.

import type { TextKey } from '../i18n'
import { KORVANE_QR_URL } from '../settings'
import { useStore } from '../stores/console'
import { notify, type NoticeKind } from './notify'
import { GET_SHOP, POST } from './service'
import { useSupervisor } from '../stores/supervisor'
import { sameValue, type UIConfig } from './tools'

/** Seconds a QR code counts as valid. */
export const LOGIN_SECONDS = 120

/** The login code's look: 250 x 250, dark grey on white, level L, the smallest version that holds the text. */
export const QR_OPTIONS = {
  errorCorrectionLevel: 'L',
  width: 250,
  margin: 0,
  color: { dark: '#333333', light: '#ffffff' },
} as const

/** A uniform fraction 0 <= r < 1 from the browser's cryptographic source. */
export function secureFraction(): number {
  const [value] = crypto.getRandomValues(new Uint32Array(1))
  return (value as number) / 2 ** 32
}

/** Four lowercase hex digits: the last four of (1 + r) * 65536 written in hex. */
export function idGroup(r: number): string {
  return Math.floor((1 + r) * 65536)
    .toString(16)
    .slice(-4)
}

/**
 * A login identifier: eight groups of four hex digits, as 8-4-4-4-12. Each group is drawn
 * from the cryptographic source: whoever could predict it could wait for the operator's login.
 */
export function makeLoginId(random: () => number = secureFraction): string {
  const g = Array.from({ length: 8 }, () => idGroup(random()))
  return `${g[0]}${g[1]}-${g[2]}-${g[3]}-${g[4]}-${g[5]}${g[6]}${g[7]}`
}

export function qrText(identifier: string, base: string = KORVANE_QR_URL): string {
  return `${base}staticfile/uuid=${identifier}`
}

/** Shop id (a member name) to shop name. */
export type ShopMap = Record<string, string>

/** The shops of a login answer; anything but an object of names is no shop at all. */
export function shopMap(shops: unknown): ShopMap {
  if (typeof shops !== 'object' || shops === null || Array.isArray(shops)) return {}
  const map: ShopMap = {}
  for (const [id, name] of Object.entries(shops)) map[id] = name == null ? '' : String(name)
  return map
}

const DIGITS = /^\d+$/

/** The shops in ascending order of id: numerically where both ids are numbers. */
export function shopOrder(shops: ShopMap): [id: string, name: string][] {
  const byId = (a: string, b: string) => {
    if (DIGITS.test(a) && DIGITS.test(b)) {
      const diff = BigInt(a) - BigInt(b)
      if (diff !== 0n) return diff < 0n ? -1 : 1
    }
    return a < b ? -1 : a > b ? 1 : 0
  }
  return Object.entries(shops).sort(([a], [b]) => byId(a, b))
}

/** 0 first login done, 1 configuration mode granted, -1 closed or refused. */
export type LoginOutcome = 0 | 1 | -1

export interface LoginVerdict {
  outcome: LoginOutcome
  notice?: [NoticeKind, TextKey]
}

/**
 * What a successful login means for the window that waited for it: a first login opens
 * the shop selection; a configuration-mode login needs the current shop among the user's.
 */
export function judgeLogin(loginState: number, currentShopId: unknown, shops: ShopMap): LoginVerdict {
  if (loginState === 1) return { outcome: 0, notice: ['success', 'notify.login'] }
  if (loginState === 2) {
    if (Object.keys(shops).some((id) => sameValue(id, currentShopId))) {
      return { outcome: 1, notice: ['success', 'notify.login1'] }
    }
    return { outcome: -1, notice: ['warning', 'notify.login2'] }
  }
  return { outcome: -1 }
}

/**
 * Loads the chosen shop: fetch its document, make it the console's configuration, store
 * it through the backend and start the devices. False leaves everything as it was (a
 * failed request, a document that does not parse, a shop without themes).
 */
export async function chooseShop(shopId: string): Promise<boolean> {
  let value: unknown
  try {
    value = (await POST(GET_SHOP, { shopId })).value
  } catch {
    return false
  }
  const groups = (value as UIConfig | null | undefined)?.shopGroupsInfo
  if (!Array.isArray(groups) || groups.length === 0) {
    notify('warning', 'notify.shop')
    return false
  }
  const store = useStore()
  if (!store.parseUIConfig(value as UIConfig)) return false
  store.buildUIConfig()
  useSupervisor().initRadio()
  return true
}

/** Hides the login window and enters configuration mode on outcome 1; the shop selection after outcome 0 is the main screen's. */
export function applyLoginOutcome(outcome: LoginOutcome): void {
  const store = useStore()
  store.setLoginState(0)
  if (outcome === 1) store.setStatus(1)
}
