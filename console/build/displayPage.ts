import { resolve } from 'node:path'
import { build, type Plugin } from 'vite'

// The room display page, built beside the console into the same folder: `display.html` at its
// top and its script and styles under `display/`, the names the display listener serves. A
// build of its own, since the console's is one classic script (no second entry fits it) and
// the console's bundle must not carry the display's code. Displays load it over HTTP, so it is
// a module script.
export function displayPage(): Plugin {
  let root = ''
  let outDir = ''
  return {
    name: 'korvane-display-page',
    apply: 'build',
    configResolved(config) {
      root = config.root
      outDir = resolve(config.root, config.build.outDir)
    },
    async closeBundle() {
      await build({
        configFile: false,
        root,
        base: './',
        publicDir: false,
        logLevel: 'warn',
        build: {
          outDir,
          // The console's build has just emptied it and written its own files there.
          emptyOutDir: false,
          target: 'es2020',
          modulePreload: false,
          assetsDir: 'display',
          rollupOptions: { input: { display: resolve(root, 'display.html') } },
        },
      })
    },
  }
}
