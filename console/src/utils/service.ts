// Module `service`: the console's client for the cloud service. One request function with
// fixed settings: the token and source headers, a form body, a time-out, cancellation of an
// older request to the same endpoint, and one rule for judging the answer.

import { KORVANE_CLOUD_URL } from '../settings'
import { useStore } from '../stores/console'
import { notify } from './notify'

export const TIMEOUT_MS = 130_000
export const FORM_CONTENT_TYPE = 'application/x-www-form-urlencoded;charset=UTF-8'
export const FROM_SOURCE = '0'

export const WAIT_LOGIN = 'cloud/program/http/pc/pcWaitWxAppLogin'
export const GET_SHOP = 'cloud/program/http/pc/getShopInfoById'
export const SAVE_GROUPS = 'cloud/program/http/pc/saveShopGroupPcConfig'

export interface AnswerBody {
  returnCode?: unknown
  message?: unknown
  value?: unknown
  [key: string]: unknown
}

export type FailReason = 'cancelled' | 'timeout' | 'network' | 'http' | 'body' | 'returnCode'

/** Why a request failed; `body` is the answer when the service did answer. */
export class ServiceError extends Error {
  constructor(
    readonly reason: FailReason,
    readonly body?: AnswerBody,
    detail = '',
  ) {
    super(detail ? `${reason}: ${detail}` : reason)
    this.name = 'ServiceError'
  }
}

export type Form = Readonly<Record<string, string>>

interface Pending {
  cancel(): void
}

// The request in flight per path and method; a newer one cancels it.
const pending = new Map<string, Pending>()

export function pendingKey(path: string, method: string): string {
  return `${path}&${method.toLowerCase()}`
}

/** Whether a request is in flight under a key. */
export function isPending(key: string): boolean {
  return pending.has(key)
}

export function serviceUrl(path: string, base: string = KORVANE_CLOUD_URL): string {
  return `${base.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`
}

/** 200 and "200" both succeed; 677 fails quietly; anything else fails with a notice. */
export type Verdict = 'success' | 'silent' | 'notice'

export function judgeReturnCode(returnCode: unknown): Verdict {
  const code = typeof returnCode === 'number' || typeof returnCode === 'string' ? String(returnCode) : ''
  if (code === '200') return 'success'
  if (code === '677') return 'silent'
  return 'notice'
}

export function POST(path: string, form: Form = {}): Promise<AnswerBody> {
  const body = new FormData()
  for (const [name, value] of Object.entries(form)) body.append(name, value)
  return request('POST', path, body)
}

export function GET(path: string): Promise<AnswerBody> {
  return request('GET', path)
}

async function request(method: 'GET' | 'POST', path: string, body?: FormData): Promise<AnswerBody> {
  const headers: Record<string, string> = {
    Token: useStore().token,
    FromSource: FROM_SOURCE,
  }
  // A form body brings its own multipart type with the boundary.
  if (!body) headers['content-type'] = FORM_CONTENT_TYPE

  const key = pendingKey(path, method)
  pending.get(key)?.cancel()

  const controller = new AbortController()
  let why: FailReason | undefined
  const entry: Pending = {
    cancel() {
      why = 'cancelled'
      controller.abort()
    },
  }
  const timer = setTimeout(() => {
    why = 'timeout'
    controller.abort()
  }, TIMEOUT_MS)
  pending.set(key, entry)

  try {
    let response: Response
    try {
      response = await fetch(serviceUrl(path), { method, headers, body, signal: controller.signal })
    } catch (error) {
      throw new ServiceError(why ?? 'network', undefined, (error as Error).message)
    }
    if (response.status < 200 || response.status > 299) {
      throw new ServiceError('http', undefined, String(response.status))
    }
    let answer: unknown
    let unreadable = ''
    try {
      answer = await response.json()
    } catch (error) {
      unreadable = (error as Error).message
    }
    if (why) throw new ServiceError(why)
    if (unreadable === '' && (typeof answer !== 'object' || answer === null || Array.isArray(answer))) {
      unreadable = 'not a JSON object'
    }
    if (unreadable !== '') {
      // The service did answer, with no return code of success: the same notice as any
      // other code, so that a broken answer never fails unseen.
      notify('error', 'notify.service1', { body: '' })
      throw new ServiceError('body', undefined, unreadable)
    }
    const result = answer as AnswerBody
    const verdict = judgeReturnCode(result.returnCode)
    if (verdict === 'success') return result
    if (verdict === 'notice') {
      notify('error', 'notify.service1', { body: result.message == null ? '' : String(result.message) })
    }
    throw new ServiceError('returnCode', result)
  } finally {
    clearTimeout(timer)
    if (pending.get(key) === entry) pending.delete(key)
  }
}
