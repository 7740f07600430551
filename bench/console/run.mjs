// Bundles bench.ts (or journalRead.ts, given `journal`) the way the console is built (same
// settings, production Vue) and runs it.
import { createRequire } from 'node:module'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = fileURLToPath(new URL('.', import.meta.url))
const consoleDir = join(here, '../../console')
const esbuild = createRequire(join(consoleDir, 'package.json'))('esbuild')
const entry = process.argv[2] === 'journal' ? 'journalRead.ts' : 'bench.ts'
const out = mkdtempSync(join(tmpdir(), 'korvane-bench-'))
try {
  const common = { bundle: true, platform: 'node', format: 'esm', target: 'node20', logLevel: 'error', nodePaths: [join(consoleDir, 'node_modules')] }
  await esbuild.build({ ...common, entryPoints: [join(consoleDir, 'build/settings.ts')], outfile: join(out, 'settings.mjs') })
  const { readBuildSettings, settingsDefines } = await import(pathToFileURL(join(out, 'settings.mjs')).href)
  await esbuild.build({
    ...common,
    entryPoints: [join(here, entry)],
    outfile: join(out, 'bench.mjs'),
    define: { ...settingsDefines(readBuildSettings(process.env)), 'process.env.NODE_ENV': '"production"' },
  })
  await import(pathToFileURL(join(out, 'bench.mjs')).href)
} finally {
  rmSync(out, { recursive: true, force: true })
}
