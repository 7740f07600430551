// Console benchmarks: decryption (by the sender's known project, and by trial) and
// configuration parsing. Run with ./run.
import { createPinia, setActivePinia } from 'pinia'
import { useStore } from '../../console/src/stores/console'
import { ShopKeys } from '../../console/src/utils/tools/shopKeys'
import {
  buildFrame,
  encrypt,
  type Entry,
  type Theme,
  type UIConfig,
} from '../../console/src/utils/tools'

setActivePinia(createPinia())

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]!
}

/** Median over `rounds` of the mean time of `perRound` calls, in ms. */
function measure(rounds: number, perRound: number, run: () => void): number {
  for (let i = 0; i < perRound; i++) run() // warm-up
  const means: number[] = []
  for (let r = 0; r < rounds; r++) {
    const start = performance.now()
    for (let i = 0; i < perRound; i++) run()
    means.push((performance.now() - start) / perRound)
  }
  return median(means)
}

// 1. A 32-byte datagram in a shop of 12 themes with 2 projects each (24 identifiers,
// 1001..1024) from a board of the last project: opened under the project last seen at its
// address, and by trial (the sender forgotten before every datagram: 23 keys fail, the 24th fits).
function benchDecrypt(): void {
  const themes: Theme[] = Array.from({ length: 12 }, (_, t) => ({
    themeName: `room ${t}`,
    projectInfoArr: [0, 1].map((p) => ({ projectId: String(1001 + 2 * t + p), coreIdArr: [] })),
    gameList: [],
    relayList: [],
    musicList: [],
    combList: [],
  }))
  const store = useStore()
  store.setThemeList(themes)
  // A data answer: 19 bytes of frame, 32 of ciphertext.
  const frame = buildFrame(0x0006, 77, [0, 0, 0x30, 0x39, 0, 0x04, 3])!
  const ciphertext = Array.from(encrypt(frame, '1024')!)
  if (ciphertext.length !== 32) throw new Error(`ciphertext of ${ciphertext.length} bytes`)
  const address = '10.77.0.20:8701'
  // The supervisor's own key finder, as its receive path uses it.
  const keys = new ShopKeys()
  const open = () => {
    const opened = keys.open(store.themeList, address, ciphertext)
    if (opened?.frame.length !== 19 || opened.projectId !== '1024') throw new Error('not decrypted')
  }
  open()
  const known = measure(7, 20_000, open)
  const trial = measure(7, 5_000, () => {
    keys.senders.clear()
    open()
  })
  console.log(`decrypt, 24 projects, sender's project known, 32-byte datagram: ${(known * 1000).toFixed(1)} µs per datagram`)
  console.log(`decrypt by trial, 24 projects, 24th fits, 32-byte datagram: ${(trial * 1000).toFixed(1)} µs per datagram`)
}

// 2. parseUIConfig: 20 themes with 200 entries each (50 per list), and the lab bench's shop.
function entry(kind: number, n: number): Entry {
  const e: Entry = {
    id: kind * 1000 + n,
    name: `entry ${n}`,
    systemName: `system ${n}`,
    number: `K${kind}-${n}`,
    systemId: kind * 1000 + n,
    projectId: String(1001 + (n % 3)),
    coreId: 258 + (n % 3),
    visible: true,
    url: '',
    currStage: 0,
  }
  if (kind === 1) e.addrObj = { boardAddr: 1 + (n % 4), portAddr: 1 + n }
  if (kind === 2) Object.assign(e, { addrObj: { boardAddr: 9, portAddr: 1 }, musicObj: { dirx: 1, numx: n, times: 1 }, currDirx: 0, currNumx: 0 })
  if (kind === 0) e.finishResult = [{ stage: 100, label: 'done' }]
  return e
}

// `sizes`: entries per list (games, relays, audio, combinations).
function benchParse(themes: number, sizes: readonly number[]): void {
  const lists = ['gameList', 'relayList', 'musicList', 'combList'] as const
  const groups = Array.from({ length: themes }, (_, g) => {
    const defaults: Record<string, unknown> = {
      themeName: `theme ${g}`,
      projectInfoArr: [1001, 1002, 1003].map((p) => ({ projectId: String(p), projectNo: p, coreIdArr: [{ coreId: p - 743, serialNumber: `S${p}` }] })),
    }
    const own: Record<string, unknown> = { themeName: `room ${g}` }
    lists.forEach((list, kind) => {
      const entries = Array.from({ length: sizes[kind]! }, (_, n) => entry(kind, n))
      defaults[list] = entries
      // The operator's set-up: renamed, reordered, one entry gone that the default still has.
      own[list] = entries
        .slice(1)
        .reverse()
        .map((e) => ({ ...e, name: `my ${e.name}` }))
    })
    return { id: g, shopId: 7, groupName: `theme ${g}`, defaultPcConfig: JSON.stringify(defaults), pcConfig: JSON.stringify(own) }
  })
  const doc: UIConfig = { shopInfo: { id: 7, shopName: 'bench' }, shopGroupsInfo: groups }
  const store = useStore()
  const ms = measure(7, 20, () => {
    if (!store.parseUIConfig(doc)) throw new Error('parse failed')
  })
  if (store.themeList.length !== themes || store.themeList[0]!.relayList.length !== sizes[1]) throw new Error('unexpected merge')
  const total = sizes.reduce((a, b) => a + b, 0)
  console.log(`parseUIConfig, ${themes} themes x ${total} entries (${sizes.join(' / ')}): ${ms.toFixed(2)} ms per document`)
}

benchDecrypt()
benchParse(20, [50, 50, 50, 50])
// The lab bench's shop: 12 rooms of 200 relays.
benchParse(12, [0, 200, 0, 0])
