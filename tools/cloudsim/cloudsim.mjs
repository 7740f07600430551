#!/usr/bin/env node
// A local stand-in for the cloud service: the three endpoints the console calls, sample
// shops, and a control interface through which tests and demos complete logins, make an
// endpoint fail and read what arrived. Node's own http module; loopback or the lab only.
//
//   node tools/cloudsim/cloudsim.mjs [--listen HOST:PORT] [--shop FILE]... [--quiet]
//
// See tools/cloudsim/README.md for the endpoints and the control interface.

import { randomBytes } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { isIPv4 } from 'node:net'
import { dirname, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { shopDocument } from './shop.mjs'

export { shopDocument }

export const BASE = '/cloud/program/http/pc/'
export const ENDPOINTS = ['pcWaitWxAppLogin', 'getShopInfoById', 'saveShopGroupPcConfig']
export const CONTROL = '/control/'
export const DEFAULT_LISTEN = '127.0.0.1:8790'
const MAX_BODY = 8 * 1024 * 1024
const FAIL_MODES = ['http', 'code', '677', 'delay', 'hang', 'drop']

const here = dirname(fileURLToPath(import.meta.url))
export const LAB_SHOP = resolve(here, '../../console/e2e-lab/shop.json')

/** Loopback, or the network lab's 10.77.0.0/24: never an address others can reach. */
export function allowedHost(host) {
  if (host === 'localhost' || host === '::1') return true
  if (!isIPv4(host)) return false
  return host.startsWith('127.') || /^10\.77\.0\.\d+$/.test(host)
}

/** The sample shops: the lab's shop (its themes match the lab's simulated boards) and a shop without themes. */
export function sampleShops() {
  const lab = shopDocument(JSON.parse(readFileSync(LAB_SHOP, 'utf8')))
  return [lab, { shopInfo: { id: 7, shopName: 'Empty shop' }, shopGroupsInfo: [] }]
}

/** Text fields of a multipart/form-data or urlencoded body. */
export function parseForm(contentType, body) {
  const type = String(contentType ?? '')
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(type)
  if (/^multipart\/form-data/i.test(type) && boundary) {
    const marker = `--${boundary[1] ?? boundary[2]}`
    const fields = {}
    const text = body.toString('utf8')
    for (const part of text.split(marker).slice(1)) {
      if (part.startsWith('--')) break
      const split = part.indexOf('\r\n\r\n')
      if (split < 0) continue
      const head = part.slice(0, split)
      const name = /name="([^"]*)"/i.exec(head)?.[1]
      if (name === undefined) continue
      fields[name] = part.slice(split + 4).replace(/\r\n$/, '')
    }
    return fields
  }
  return Object.fromEntries(new URLSearchParams(body.toString('utf8')))
}

function readBody(req) {
  return new Promise((resolveBody, reject) => {
    const chunks = []
    let size = 0
    req.on('data', (chunk) => {
      size += chunk.length
      if (size > MAX_BODY) {
        reject(new Error('body too large'))
        req.destroy()
        return
      }
      chunks.push(chunk)
    })
    req.on('end', () => resolveBody(Buffer.concat(chunks)))
    req.on('error', reject)
  })
}

// The origins the product's windows send for the console page, a file: Chromium and Edge's app
// window send "null", the Qt window (which lets local content reach remote addresses) "file://".
// A development server runs on loopback. No other origin gets CORS answers.
const FILE_PAGE_ORIGINS = ['null', 'file://']

function corsOrigin(origin) {
  if (origin === undefined) return undefined
  if (FILE_PAGE_ORIGINS.includes(origin)) return origin
  try {
    const url = new URL(origin)
    if (url.protocol === 'http:' && allowedHost(url.hostname.replace(/^\[|\]$/g, ''))) return origin
  } catch {
    // not an origin
  }
  return undefined
}

/**
 * The stand-in's state and request handler. `listen()` starts it; everything a test needs
 * is reachable over HTTP under /control/ as well as through this object.
 */
export function createCloudsim({ shops = sampleShops(), log = () => {} } = {}) {
  const state = {
    shops: new Map(),
    /** every request to an endpoint, newest last */
    requests: [],
    uploads: [],
    /** uuid -> the waiting login request */
    waiting: new Map(),
    /** uuid (or '*' for the next one) -> the login to give it */
    armed: new Map(),
    /** endpoint -> failure */
    failures: new Map(),
    tokens: [],
  }
  // Kept as given, so that a reset brings back the shops without the uploads.
  const initialShops = JSON.stringify(shops)
  for (const shop of shops) addShop(shop)

  function addShop(shop) {
    const doc = structuredClone(shopDocument(shop))
    state.shops.set(String(doc.shopInfo?.id), doc)
  }

  function answerJson(res, status, body) {
    if (res.writableEnded || res.destroyed) return false
    res.writeHead(status, { 'content-type': 'application/json;charset=UTF-8' })
    res.end(JSON.stringify(body))
    return true
  }

  function login({ user = 'operator', shops: userShops = {}, token } = {}) {
    const issued = token ?? `${user}-${randomBytes(12).toString('hex')}`
    state.tokens.push(issued)
    return { returnCode: 200, message: 'success', value: { token: issued, user, shops: userShops } }
  }

  function completeWaiting(uuid, record, grant) {
    const body = login(grant)
    record.login = { user: body.value.user, token: body.value.token }
    record.returnCode = 200
    if (answerJson(record.res, 200, body)) record.outcome = 'answered'
    state.waiting.delete(uuid)
    return body.value
  }

  /**
   * Completes the login of `uuid` now, or when its request arrives. Without a uuid: the
   * newest login waiting now, or else the next one to arrive.
   */
  function grantLogin(grant = {}) {
    let uuid = grant.uuid
    if (uuid === undefined) uuid = [...state.waiting.keys()].at(-1)
    if (uuid !== undefined) {
      const record = state.waiting.get(uuid)
      if (record) return { completed: uuid, ...completeWaiting(uuid, record, grant) }
      state.armed.set(uuid, grant)
      return { armed: uuid }
    }
    state.armed.set('*', grant)
    return { armed: 'next' }
  }

  function setFailure(endpoint, failure) {
    if (!ENDPOINTS.includes(endpoint)) throw new Error(`unknown endpoint ${endpoint}`)
    if (!failure || failure.mode === 'none') {
      state.failures.delete(endpoint)
      return
    }
    if (!FAIL_MODES.includes(failure.mode)) throw new Error(`mode must be one of none, ${FAIL_MODES.join(', ')}`)
    state.failures.set(endpoint, { ...failure })
  }

  function reset() {
    for (const record of state.waiting.values()) record.res.destroy()
    state.waiting.clear()
    state.armed.clear()
    state.failures.clear()
    state.requests.length = 0
    state.uploads.length = 0
    state.tokens.length = 0
    state.shops.clear()
    for (const shop of JSON.parse(initialShops)) addShop(shop)
  }

  function view() {
    return {
      requests: state.requests.map(({ res, ...record }) => record),
      uploads: state.uploads,
      waiting: [...state.waiting.keys()],
      shops: [...state.shops.values()],
    }
  }

  // One endpoint's normal answer.
  function serve(endpoint, form, record, res) {
    if (endpoint === 'pcWaitWxAppLogin') {
      const uuid = form.UUID ?? ''
      record.outcome = 'waiting'
      // A newer request for one UUID replaces the older one.
      state.waiting.get(uuid)?.res.destroy()
      state.waiting.set(uuid, record)
      const grant = state.armed.get(uuid) ?? state.armed.get('*')
      if (grant) {
        state.armed.delete(state.armed.has(uuid) ? uuid : '*')
        completeWaiting(uuid, record, grant)
      }
      return
    }
    if (endpoint === 'getShopInfoById') {
      const doc = state.shops.get(String(form.shopId))
      if (!doc) return reply(record, res, { returnCode: 500, message: `no shop ${form.shopId ?? ''}`, value: null })
      return reply(record, res, { returnCode: 200, message: 'success', value: doc })
    }
    // saveShopGroupPcConfig: each group's own theme text is kept for the next fetch.
    let configs
    try {
      configs = JSON.parse(form.groupIdConfigs ?? '')
    } catch {
      configs = undefined
    }
    if (typeof configs !== 'object' || configs === null || Array.isArray(configs)) {
      return reply(record, res, { returnCode: 500, message: 'groupIdConfigs is not a JSON object', value: null })
    }
    state.uploads.push({ at: record.at, token: record.headers.token, groupIdConfigs: configs })
    for (const doc of state.shops.values()) {
      for (const group of doc.shopGroupsInfo ?? []) {
        const text = configs[String(group.id)]
        if (typeof text === 'string') group.pcConfig = text
      }
    }
    reply(record, res, { returnCode: 200, message: 'success', value: null })
  }

  function reply(record, res, body) {
    record.returnCode = body.returnCode
    if (answerJson(res, 200, body)) record.outcome = 'answered'
  }

  function fail(failure, endpoint, form, record, res) {
    if (failure.times !== undefined && --failure.times <= 0) state.failures.delete(endpoint)
    switch (failure.mode) {
      case 'http':
        record.status = failure.status ?? 502
        res.writeHead(record.status, { 'content-type': 'text/plain' })
        res.end('stand-in failure')
        record.outcome = 'answered'
        return
      case 'code':
        return reply(record, res, { returnCode: failure.returnCode ?? 500, message: failure.message ?? 'stand-in failure', value: null })
      case '677':
        return reply(record, res, { returnCode: 677, message: failure.message ?? '', value: null })
      case 'delay':
        record.outcome = 'delayed'
        setTimeout(() => {
          if (!res.destroyed) serve(endpoint, form, record, res)
        }, failure.delayMs ?? 1000)
        return
      case 'hang':
        record.outcome = 'hanging'
        return
      case 'drop':
        record.outcome = 'dropped'
        res.socket?.destroy()
        return
    }
  }

  async function onEndpoint(endpoint, req, res) {
    const form = parseForm(req.headers['content-type'], await readBody(req))
    const record = {
      at: Date.now(),
      endpoint,
      method: req.method,
      headers: {
        token: req.headers.token,
        fromsource: req.headers.fromsource,
        contentType: req.headers['content-type'],
        origin: req.headers.origin,
      },
      form,
      outcome: 'received',
      res,
    }
    state.requests.push(record)
    log(`${endpoint} ${JSON.stringify(form).slice(0, 120)}`)
    // The client gave up before an answer: cancelled, timed out or reloaded.
    res.on('close', () => {
      if (!res.writableFinished && record.outcome !== 'dropped') {
        record.outcome = 'cancelled'
        if (state.waiting.get(form.UUID)?.res === res) state.waiting.delete(form.UUID)
      }
    })
    const failure = state.failures.get(endpoint)
    if (failure) fail(failure, endpoint, form, record, res)
    else serve(endpoint, form, record, res)
  }

  async function onControl(name, req, res) {
    const text = (await readBody(req)).toString('utf8')
    let input = {}
    if (text) input = JSON.parse(text)
    switch (`${req.method} ${name}`) {
      case 'GET log':
        return answerJson(res, 200, view())
      case 'POST login':
        return answerJson(res, 200, grantLogin(input))
      case 'POST fail':
        setFailure(input.endpoint, input)
        return answerJson(res, 200, { failures: Object.fromEntries(state.failures) })
      case 'POST shop':
        addShop(input)
        return answerJson(res, 200, { shops: [...state.shops.keys()] })
      case 'POST reset':
        reset()
        return answerJson(res, 200, {})
      default:
        return answerJson(res, 404, { error: `no control ${req.method} ${name}` })
    }
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://stand-in')
    const origin = corsOrigin(req.headers.origin)
    if (origin) {
      res.setHeader('Access-Control-Allow-Origin', origin)
      res.setHeader('Vary', 'Origin')
    }
    try {
      if (req.method === 'OPTIONS') {
        if (origin) {
          res.setHeader('Access-Control-Allow-Methods', 'GET, POST')
          res.setHeader('Access-Control-Allow-Headers', 'Token, FromSource, Content-Type')
          res.setHeader('Access-Control-Max-Age', '600')
          if (req.headers['access-control-request-private-network'] === 'true') {
            res.setHeader('Access-Control-Allow-Private-Network', 'true')
          }
        }
        res.writeHead(204)
        res.end()
        return
      }
      if (url.pathname.startsWith(BASE)) {
        const endpoint = url.pathname.slice(BASE.length)
        if (!ENDPOINTS.includes(endpoint)) return answerJson(res, 404, { returnCode: 404, message: 'no such endpoint', value: null })
        if (req.method !== 'POST' && req.method !== 'GET') return answerJson(res, 405, { returnCode: 405, message: 'method', value: null })
        return await onEndpoint(endpoint, req, res)
      }
      if (url.pathname.startsWith(CONTROL)) return await onControl(url.pathname.slice(CONTROL.length), req, res)
      // The QR code's address, as a phone would open it.
      const qr = /staticfile\/uuid=([0-9a-f-]+)$/.exec(url.pathname)
      if (qr) {
        res.writeHead(200, { 'content-type': 'text/plain;charset=UTF-8' })
        res.end(`login ${qr[1]}: complete it with POST ${CONTROL}login {"uuid":"${qr[1]}"}\n`)
        return
      }
      answerJson(res, 404, { error: 'not found' })
    } catch (error) {
      answerJson(res, 400, { error: error.message })
    }
  }

  const server = createServer((req, res) => void handle(req, res))

  /** Starts listening; resolves with the base address. */
  function listen(listenAt = DEFAULT_LISTEN) {
    const split = listenAt.lastIndexOf(':')
    const host = listenAt.slice(0, split).replace(/^\[|\]$/g, '')
    const port = Number(listenAt.slice(split + 1))
    if (!allowedHost(host)) return Promise.reject(new Error(`${host}: the stand-in listens on loopback or the lab (10.77.0.x) only`))
    return new Promise((resolveListen, reject) => {
      server.once('error', reject)
      server.listen(port, host, () => {
        const { port: bound } = server.address()
        resolveListen(`http://${host.includes(':') ? `[${host}]` : host}:${bound}/`)
      })
    })
  }

  function close() {
    for (const record of state.waiting.values()) record.res.destroy()
    server.closeAllConnections?.()
    return new Promise((resolveClose) => server.close(() => resolveClose()))
  }

  return { state, server, listen, close, grantLogin, setFailure, addShop, reset, view, handle }
}

async function main(argv) {
  let listenAt = DEFAULT_LISTEN
  let quiet = false
  const files = []
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]
    if (arg === '--listen') listenAt = argv[++i]
    else if (arg === '--shop') files.push(argv[++i])
    else if (arg === '--quiet') quiet = true
    else {
      console.error('usage: cloudsim.mjs [--listen HOST:PORT] [--shop FILE]... [--quiet]')
      process.exit(2)
    }
  }
  const shops = files.length ? files.map((file) => JSON.parse(readFileSync(file, 'utf8'))) : sampleShops()
  const sim = createCloudsim({ shops, log: quiet ? () => {} : (line) => console.error(`cloudsim: ${line}`) })
  const base = await sim.listen(listenAt)
  console.log(`ready ${base}`)
  const stop = () => sim.close().then(() => process.exit(0))
  process.on('SIGINT', stop)
  process.on('SIGTERM', stop)
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(`cloudsim: ${error.message}`)
    process.exit(1)
  })
}
