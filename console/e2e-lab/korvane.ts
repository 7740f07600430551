import { expect } from '@playwright/test'
import { spawn, type ChildProcess } from 'node:child_process'
import { once } from 'node:events'
import { existsSync, mkdirSync, openSync } from 'node:fs'
import { connect } from 'node:net'
import { join } from 'node:path'

// A backend of the flow's own, started and stopped by the test (the shared one of ./run is
// stopped before these flows run).

export interface Backend {
  home: string
  child: ChildProcess
}

export const dataDir = (home: string) => join(home, 'korvane-home')

export function portOpen(): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(31001, '127.0.0.1')
    socket.once('connect', () => (socket.destroy(), resolve(true)))
    socket.once('error', () => resolve(false))
  })
}

/** Starts the executable headless with its home in home; resolves once its channel listens. */
export async function startKorvane(korvane: string, home: string): Promise<Backend> {
  mkdirSync(join(dataDir(home), 'conf'), { recursive: true })
  const out = openSync(join(home, 'korvane.out'), 'a')
  const child = spawn(korvane, [], { env: { ...process.env, HOME: home, KORVANE_HEADLESS: '1' }, stdio: ['ignore', out, out] })
  await expect.poll(async () => existsSync(join(dataDir(home), 'channel.token')) && (await portOpen()), { timeout: 10_000 }).toBe(true)
  return { home, child }
}

/** Ends it with SIGTERM; resolves once the port is free for the next one. */
export async function stopKorvane(backend: Backend | undefined) {
  if (!backend || backend.child.exitCode !== null) return
  const exited = once(backend.child, 'exit')
  backend.child.kill('SIGTERM')
  await exited
  await expect.poll(portOpen, { timeout: 10_000 }).toBe(false)
}
