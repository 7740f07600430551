import { describe, expect, it } from 'vitest'
import { tileView, type TileFacts } from '../src/utils/tileView'
import type { Entry } from '../src/utils/tools'

// What a tile says of its entry: the look of the described rules, the face that tells an
// offline board from one that has reported nothing yet, and the state in words.
const ONLINE = '10.77.0.11:8701'
const results = [
  { stage: 90, label: 'Hint given' },
  { stage: 80, label: 'Skipped' },
  { stage: 100, label: 'Opened' },
]
const entry = (fields: Partial<Entry>): Entry => ({ id: 1, coreId: 258, name: 'Vault', url: ONLINE, currStage: 0, ...fields })
const track = { musicObj: { dirx: 1, numx: 4 }, currDirx: 1, currNumx: 4 }
const online = (kind: TileFacts['kind'], extra: Partial<TileFacts> = {}): TileFacts => ({ kind, link: 'online', ...extra })
const at = (h: number, m: number, s: number) => new Date(2026, 11, 15, h, m, s).getTime()

describe('tile words', () => {
  it.each([
    // entry fields, facts, language, look, face, state line
    [{ currStage: 1, finishResult: results }, online(0), 'en', 'await', 'await', '待激活'],
    [{ currStage: 2, finishResult: results }, online(0), 'en', 'run', 'run', '游戏中'],
    [{ currStage: 90, finishResult: results }, online(0), 'en', 'run', 'run', 'Hint given'],
    [{ currStage: 80, finishResult: results }, online(0), 'zh', 'run', 'run', 'Skipped'],
    [{ currStage: 100, finishResult: results }, online(0), 'en', 'success', 'success', 'Opened'],
    [{ currStage: 100 }, online(0), 'en', 'success', 'success', 'Solved'],
    [{ currStage: 7 }, online(0), 'en', 'run', 'run', 'Stage 7'],
    [{ currStage: 7 }, online(0), 'zh', 'run', 'run', '阶段 7'],
    [{ currStage: 0 }, online(0), 'en', 'drop', 'nostate', 'No state yet'],
    [{ url: '', currStage: 0 }, { kind: 0, link: 'offline' }, 'en', 'drop', 'offline', 'Offline'],
    [{ url: '', currStage: 0 }, { kind: 0, link: 'unknown' }, 'zh', 'drop', 'unknown', '查找中'],
    [{ currStage: 0 }, online(1), 'en', 'await', 'await', 'Off'],
    [{ currStage: 255 }, online(1), 'en', 'success', 'success', 'On'],
    [{ currStage: 17 }, online(1), 'zh', 'success', 'success', '开启'],
    [{ currStage: 0 }, online(1), 'zh', 'await', 'await', '关闭'],
    [{ currStage: 162, ...track }, online(2), 'en', 'run', 'run', 'Playing'],
    [{ currStage: 162, ...track, currNumx: 5 }, online(2), 'en', 'await', 'await', 'Not playing'],
    [{ currStage: 3, ...track }, online(2), 'en', 'await', 'await', 'Not playing'],
    [{ currStage: 0, ...track }, online(2), 'en', 'drop', 'nostate', 'No state yet'],
    [{ currStage: 1 }, online(3), 'en', 'await', 'await', 'Ready'],
    [{ currStage: 100 }, online(3), 'en', 'success', 'success', 'Ran'],
    [{ currStage: 100 }, online(3, { lastRun: at(21, 3, 9) }), 'en', 'success', 'success', 'Last run 21:03:09'],
    [{ currStage: 1 }, online(3, { lastRun: at(8, 0, 0) }), 'zh', 'await', 'await', '上次运行 08:00:00'],
  ] as const)('%j %j (%s): %s, %s, "%s"', (fields, facts, lang, look, face, state) => {
    const view = tileView(entry(fields), facts, lang)
    expect([view.look, view.face, view.state]).toEqual([look, face, state])
  })

  it('running and solved differ in more than colour: mark, words and face', () => {
    const running = tileView(entry({ currStage: 90, finishResult: results }), online(0), 'en')
    const solved = tileView(entry({ currStage: 100, finishResult: results }), online(0), 'en')
    expect(running.face).not.toBe(solved.face)
    expect(running.state).not.toBe(solved.state)
  })

  it.each([
    [undefined, 'Vault, On'],
    ['pending', 'Vault, On, Command pending'],
    ['failed', 'Vault, On, Command failed'],
  ] as const)('accessible name with command %s: "%s"', (command, label) => {
    const view = tileView(entry({ currStage: 255 }), online(1, command ? { command } : {}), 'en')
    expect(view.label).toBe(label)
  })
})
