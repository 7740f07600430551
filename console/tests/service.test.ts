import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useStore } from '../src/stores/console'
import { notify } from '../src/utils/notify'
import { GET, GET_SHOP, isPending, POST, SAVE_GROUPS, ServiceError, serviceUrl, TIMEOUT_MS, WAIT_LOGIN, type AnswerBody } from '../src/utils/service'
import { KORVANE_CLOUD_URL } from '../src/settings'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

/** One request as the fake network saw it, answered by the test. */
interface Call {
  url: string
  init: RequestInit
  answer(status: number, body: unknown): void
  drop(): void
}

let calls: Call[]

// fetch as the browser has it: the answer comes when the test gives it, an abort rejects.
function fakeFetch(url: string, init: RequestInit): Promise<Response> {
  return new Promise((resolve, reject) => {
    const signal = init.signal!
    signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
    calls.push({
      url,
      init,
      answer: (status, body) => resolve(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status })),
      drop: () => reject(new TypeError('Failed to fetch')),
    })
  })
}

/** Settles a request into what its caller sees. */
async function outcome(request: Promise<AnswerBody>): Promise<unknown> {
  try {
    return { ok: await request }
  } catch (error) {
    expect(error).toBeInstanceOf(ServiceError)
    return { failed: (error as ServiceError).reason }
  }
}

const notices = () => vi.mocked(notify).mock.calls.map(([kind, title, options]) => [kind, title, options?.body])

beforeEach(() => {
  setActivePinia(createPinia())
  calls = []
  vi.stubGlobal('fetch', vi.fn(fakeFetch))
  vi.mocked(notify).mockClear()
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('answer rule', () => {
  it.each([
    ['code 200', 200, { returnCode: 200, message: 'ok', value: { a: 1 } }, { ok: { returnCode: 200, message: 'ok', value: { a: 1 } } }, []],
    ['code "200" as text', 200, { returnCode: '200', value: 2 }, { ok: { returnCode: '200', value: 2 } }, []],
    ['HTTP 201 with code 200', 201, { returnCode: 200 }, { ok: { returnCode: 200 } }, []],
    ['code 677', 200, { returnCode: 677 }, { failed: 'returnCode' }, []],
    ['code "677" as text', 200, { returnCode: '677', message: 'x' }, { failed: 'returnCode' }, []],
    ['code 500 with a message', 200, { returnCode: 500, message: 'shop locked' }, { failed: 'returnCode' }, [['error', 'notify.service1', 'shop locked']]],
    ['code 2000', 200, { returnCode: 2000, message: 'no' }, { failed: 'returnCode' }, [['error', 'notify.service1', 'no']]],
    ['no code, no message', 200, {}, { failed: 'returnCode' }, [['error', 'notify.service1', '']]],
    ['HTTP 500', 500, { returnCode: 200 }, { failed: 'http' }, []],
    ['HTTP 404 with a code', 404, { returnCode: 500, message: 'x' }, { failed: 'http' }, []],
    ['a body that is not JSON', 200, '<html>', { failed: 'body' }, [['error', 'notify.service1', '']]],
    ['a JSON body that is not an object', 200, '[200]', { failed: 'body' }, [['error', 'notify.service1', '']]],
    ['a JSON body of null', 200, 'null', { failed: 'body' }, [['error', 'notify.service1', '']]],
  ])('%s', async (_, status, body, seen, shown) => {
    const request = POST(GET_SHOP, { shopId: '5' })
    calls[0]!.answer(status, body)
    expect(await outcome(request)).toEqual(seen)
    expect(notices()).toEqual(shown)
    expect(isPending(`${GET_SHOP}&post`)).toBe(false)
  })

  it('no connection fails without a notice', async () => {
    const request = POST(SAVE_GROUPS, { groupIdConfigs: '{}' })
    calls[0]!.drop()
    expect(await outcome(request)).toEqual({ failed: 'network' })
    expect(notices()).toEqual([])
  })

  it('no answer after 130000 ms fails with a time-out and no notice', async () => {
    vi.useFakeTimers()
    const request = outcome(POST(WAIT_LOGIN, { UUID: 'u' }))
    await vi.advanceTimersByTimeAsync(TIMEOUT_MS - 1)
    expect(isPending(`${WAIT_LOGIN}&post`)).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(await request).toEqual({ failed: 'timeout' })
    expect(isPending(`${WAIT_LOGIN}&post`)).toBe(false)
    expect(notices()).toEqual([])
  })
})

describe('request', () => {
  it('carries the token, the source and the form as a multipart body', async () => {
    const first = POST(WAIT_LOGIN, { UUID: 'abcd' })
    useStore().setToken('t-123')
    const second = POST(GET_SHOP, { shopId: '12' })
    const third = GET('cloud/x')
    const [a, b, c] = calls
    expect(a!.url).toBe(`${KORVANE_CLOUD_URL.replace(/\/$/, '')}/${WAIT_LOGIN}`)
    expect(a!.init.method).toBe('POST')
    // Before any login the token is the empty text.
    expect(a!.init.headers).toEqual({ Token: '', FromSource: '0' })
    expect(b!.init.headers).toEqual({ Token: 't-123', FromSource: '0' })
    expect([...(a!.init.body as FormData).entries()]).toEqual([['UUID', 'abcd']])
    expect([...(b!.init.body as FormData).entries()]).toEqual([['shopId', '12']])
    // The multipart type with its boundary comes from the body itself.
    const sent = new Request('http://x/', { method: 'POST', body: b!.init.body as FormData })
    expect(sent.headers.get('content-type')).toMatch(/^multipart\/form-data; boundary=/)
    expect(c!.init.method).toBe('GET')
    expect(c!.init.body).toBeUndefined()
    expect(c!.init.headers).toEqual({ Token: 't-123', FromSource: '0', 'content-type': 'application/x-www-form-urlencoded;charset=UTF-8' })
    for (const call of calls) call.answer(200, { returnCode: 200 })
    await Promise.all([first, second, third])
  })

  it.each([
    ['https://c.example', 'a/b', 'https://c.example/a/b'],
    ['https://c.example/', 'a/b', 'https://c.example/a/b'],
    ['https://c.example/api//', '/a/b', 'https://c.example/api/a/b'],
    ['http://10.77.0.1:8790/', 'cloud/program/http/pc/getShopInfoById', 'http://10.77.0.1:8790/cloud/program/http/pc/getShopInfoById'],
  ])('base %s and path %s join with one slash', (base, path, url) => {
    expect(serviceUrl(path, base)).toBe(url)
  })
})

describe('pending list', () => {
  // Two requests in a row; the first may be cancelled by the second.
  it.each([
    ['the same endpoint twice', ['POST', GET_SHOP], ['POST', GET_SHOP], { failed: 'cancelled' }],
    ['the waiting login twice', ['POST', WAIT_LOGIN], ['POST', WAIT_LOGIN], { failed: 'cancelled' }],
    ['two endpoints', ['POST', GET_SHOP], ['POST', SAVE_GROUPS], { ok: { returnCode: 200, value: 'first' } }],
    ['one path, two methods', ['GET', GET_SHOP], ['POST', GET_SHOP], { ok: { returnCode: 200, value: 'first' } }],
  ] as const)('%s', async (_, [method1, path1], [method2, path2], firstSees) => {
    const send = (method: string, path: string) => (method === 'GET' ? GET(path) : POST(path, { shopId: '1' }))
    const first = outcome(send(method1, path1))
    const second = outcome(send(method2, path2))
    calls[1]!.answer(200, { returnCode: 200, value: 'second' })
    calls[0]!.answer(200, { returnCode: 200, value: 'first' })
    expect(await first).toEqual(firstSees)
    expect(await second).toEqual({ ok: { returnCode: 200, value: 'second' } })
    // A cancelled caller gets no notice, and nothing stays listed once answered.
    expect(notices()).toEqual([])
    expect(isPending(`${path1}&${method1.toLowerCase()}`) || isPending(`${path2}&${method2.toLowerCase()}`)).toBe(false)
  })

  it('a cancelled request whose answer already came in is still a failure', async () => {
    const first = outcome(POST(GET_SHOP, { shopId: '1' }))
    // The answer's head arrived, its body not yet: the newer request cancels it all the same.
    calls[0]!.answer(200, { returnCode: 500, message: 'late' })
    const second = outcome(POST(GET_SHOP, { shopId: '2' }))
    calls[1]!.answer(200, { returnCode: 200, value: 2 })
    expect(await first).toEqual({ failed: 'cancelled' })
    expect(await second).toEqual({ ok: { returnCode: 200, value: 2 } })
    expect(notices()).toEqual([])
  })
})
