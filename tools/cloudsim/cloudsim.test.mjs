// The stand-in over real loopback sockets: node --test tools/cloudsim/
import assert from 'node:assert/strict'
import { after, before, beforeEach, describe, it } from 'node:test'
import { createCloudsim, parseForm } from './cloudsim.mjs'

const PATH = 'cloud/program/http/pc/'
let sim
let base

before(async () => {
  sim = createCloudsim()
  base = await sim.listen('127.0.0.1:0')
})
after(() => sim.close())
beforeEach(() => sim.reset())

function form(fields) {
  const body = new FormData()
  for (const [name, value] of Object.entries(fields)) body.append(name, value)
  return body
}

async function call(endpoint, fields, { token = '', signal } = {}) {
  const res = await fetch(`${base}${PATH}${endpoint}`, {
    method: 'POST',
    headers: { Token: token, FromSource: '0', Origin: 'null' },
    body: form(fields),
    signal,
  })
  return { status: res.status, body: res.headers.get('content-type')?.includes('json') ? await res.json() : await res.text() }
}

async function control(name, input) {
  const res = await fetch(`${base}control/${name}`, input === undefined ? {} : { method: 'POST', body: JSON.stringify(input) })
  assert.equal(res.status, 200)
  return res.json()
}

const until = async (check) => {
  for (let i = 0; i < 200; i++) {
    const value = await check()
    if (value) return value
    await new Promise((r) => setTimeout(r, 10))
  }
  throw new Error('condition not met in 2 s')
}

describe('cloud stand-in', () => {
  it('answers the preflight of the product\'s windows, and no other origin', async () => {
    const ask = (origin) =>
      fetch(`${base}${PATH}getShopInfoById`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'token,fromsource' },
      })
    // A browser's or Edge's app window ("null"), the Qt window ("file://"), a development server.
    for (const origin of ['null', 'file://', 'http://127.0.0.1:5173']) {
      const allowed = await ask(origin)
      assert.equal(allowed.status, 204, origin)
      assert.equal(allowed.headers.get('access-control-allow-origin'), origin)
      assert.match(allowed.headers.get('access-control-allow-headers'), /Token, FromSource/)
    }
    for (const origin of ['https://elsewhere.example', 'file:///etc', 'file://host', 'nul']) {
      const foreign = await ask(origin)
      assert.equal(foreign.headers.get('access-control-allow-origin'), null, origin)
    }
    const answer = await call('getShopInfoById', { shopId: '5' })
    assert.equal(answer.status, 200)
  })

  it('holds a waiting login until it is completed, and tells who waited with which headers', async () => {
    const waiting = call('pcWaitWxAppLogin', { UUID: 'aaaa0000-1111-2222-3333-444455556666' })
    await until(async () => (await control('log')).waiting.length === 1)
    const granted = await control('login', { uuid: 'aaaa0000-1111-2222-3333-444455556666', user: 'ann', shops: { 12: 'Twelve', 5: 'Lab shop' } })
    const { status, body } = await waiting
    assert.equal(status, 200)
    assert.equal(body.returnCode, 200)
    assert.deepEqual(body.value.shops, { 5: 'Lab shop', 12: 'Twelve' })
    assert.equal(body.value.token, granted.token)
    const [request] = (await control('log')).requests
    assert.deepEqual(
      { endpoint: request.endpoint, form: request.form, token: request.headers.token, fromsource: request.headers.fromsource, outcome: request.outcome },
      { endpoint: 'pcWaitWxAppLogin', form: { UUID: 'aaaa0000-1111-2222-3333-444455556666' }, token: '', fromsource: '0', outcome: 'answered' },
    )
    assert.match(request.headers.contentType, /^multipart\/form-data; boundary=/)
  })

  it('without a uuid completes the login waiting now or the next to arrive, and sees a cancelled one', async () => {
    assert.deepEqual(await control('login', { user: 'bob', shops: {} }), { armed: 'next' })
    const first = await call('pcWaitWxAppLogin', { UUID: 'u-next' })
    assert.equal(first.body.value.user, 'bob')
    const waiting = call('pcWaitWxAppLogin', { UUID: 'u-now' })
    await until(async () => (await control('log')).waiting.includes('u-now'))
    assert.equal((await control('login', { user: 'cy' })).completed, 'u-now')
    assert.equal((await waiting).body.value.user, 'cy')
    const abort = new AbortController()
    const cancelled = call('pcWaitWxAppLogin', { UUID: 'u-left' }, { signal: abort.signal }).catch((error) => error.name)
    await until(async () => (await control('log')).waiting.includes('u-left'))
    abort.abort()
    assert.equal(await cancelled, 'AbortError')
    const log = await until(async () => {
      const view = await control('log')
      return view.requests[2]?.outcome === 'cancelled' && view
    })
    assert.deepEqual(log.waiting, [])
  })

  for (const [mode, extra, expected] of [
    ['http', { status: 503 }, { status: 503 }],
    ['code', { message: 'shop locked' }, { status: 200, returnCode: 500, message: 'shop locked' }],
    ['677', {}, { status: 200, returnCode: 677 }],
    ['delay', { delayMs: 150 }, { status: 200, returnCode: 200, slow: true }],
  ]) {
    it(`makes an endpoint fail: ${mode}`, async () => {
      await control('fail', { endpoint: 'getShopInfoById', mode, times: 1, ...extra })
      const started = Date.now()
      const { status, body } = await call('getShopInfoById', { shopId: '5' })
      const seen = { status }
      if (typeof body === 'object') Object.assign(seen, { returnCode: body.returnCode }, body.returnCode === 500 ? { message: body.message } : {})
      if (expected.slow) seen.slow = Date.now() - started >= 150
      assert.deepEqual(seen, expected)
      // `times` used up: the next request is served as usual.
      assert.equal((await call('getShopInfoById', { shopId: '5' })).body.returnCode, 200)
    })
  }

  it('gives no answer (hang) or closes the connection (drop)', async () => {
    await control('fail', { endpoint: 'saveShopGroupPcConfig', mode: 'drop' })
    await assert.rejects(call('saveShopGroupPcConfig', { groupIdConfigs: '{}' }))
    await control('fail', { endpoint: 'saveShopGroupPcConfig', mode: 'hang' })
    const abort = new AbortController()
    const hanging = call('saveShopGroupPcConfig', { groupIdConfigs: '{}' }, { signal: abort.signal }).catch((error) => error.name)
    await new Promise((r) => setTimeout(r, 200))
    abort.abort()
    assert.equal(await hanging, 'AbortError')
    assert.deepEqual((await control('log')).uploads, [])
  })

  it('serves the lab shop, keeps uploads and hands them out on the next fetch', async () => {
    const shop = (await call('getShopInfoById', { shopId: '5' })).body.value
    assert.equal(shop.shopInfo.shopName, 'Lab shop')
    assert.deepEqual(
      shop.shopGroupsInfo.map((g) => [g.id, JSON.parse(g.defaultPcConfig).themeName]),
      [
        [11, 'Room A'],
        [12, 'Room B'],
        [13, 'Room C'],
      ],
    )
    const unknown = await call('getShopInfoById', { shopId: '404' })
    assert.equal(unknown.body.returnCode, 500)
    const saved = await call('saveShopGroupPcConfig', { groupIdConfigs: JSON.stringify({ 11: '{"themeName":"Mine"}' }) }, { token: 'tk' })
    assert.equal(saved.body.returnCode, 200)
    assert.deepEqual((await control('log')).uploads.map((u) => [u.token, u.groupIdConfigs]), [['tk', { 11: '{"themeName":"Mine"}' }]])
    const again = (await call('getShopInfoById', { shopId: '5' })).body.value
    assert.equal(again.shopGroupsInfo[0].pcConfig, '{"themeName":"Mine"}')
    const bad = await call('saveShopGroupPcConfig', { groupIdConfigs: 'not json' })
    assert.equal(bad.body.returnCode, 500)
  })

  it('listens on loopback or the lab only', async () => {
    for (const host of ['0.0.0.0', '192.168.1.20', '10.77.1.1', 'example.com']) {
      await assert.rejects(createCloudsim({ shops: [] }).listen(`${host}:0`), /loopback or the lab/)
    }
  })

  it('reads multipart and urlencoded forms', async () => {
    const request = new Request('http://x/', { method: 'POST', body: form({ UUID: 'a-b', note: 'line 1\r\nline 2 ü' }) })
    const body = Buffer.from(await request.arrayBuffer())
    assert.deepEqual(parseForm(request.headers.get('content-type'), body), { UUID: 'a-b', note: 'line 1\r\nline 2 ü' })
    assert.deepEqual(parseForm('application/x-www-form-urlencoded;charset=UTF-8', Buffer.from('shopId=5&x=%C3%BC')), { shopId: '5', x: 'ü' })
  })
})

describe('shop document', () => {
  it('turns a lab shop into the stored form and leaves a document as it is', async () => {
    const { shopDocument } = await import('./shop.mjs')
    const theme = { themeName: 'Room A', projectInfoArr: [] }
    assert.deepEqual(shopDocument({ shopInfo: { id: 5, shopName: 'Lab shop' }, themes: [{ id: 11, theme }] }), {
      shopInfo: { id: 5, shopName: 'Lab shop' },
      shopGroupsInfo: [{ id: 11, shopId: 5, groupName: 'Room A', pcConfig: null, defaultPcConfig: JSON.stringify(theme) }],
    })
    const doc = { shopInfo: { id: 7 }, shopGroupsInfo: [] }
    assert.equal(shopDocument(doc), doc)
  })
})
