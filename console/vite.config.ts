/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import { displayPage } from './build/displayPage'
import { readBuildSettings, settingsDefines } from './build/settings'

// The unit tests count local days in the shops' zone (no daylight saving), whatever the
// machine's: set here, before vitest starts its worker threads, where setting it has no effect.
if (process.env.VITEST) process.env.TZ = 'Asia/Shanghai'

// Chromium refuses module scripts on file:// pages, and the console is always opened from a
// file. The bundle is one classic script, so the emitted page must load it as one.
function classicScriptPage(): Plugin {
  return {
    name: 'korvane-classic-script-page',
    apply: 'build',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        return html
          .replace(/<script type="module" crossorigin /g, '<script defer ')
          .replace(/<script type="module" /g, '<script defer ')
          .replace(/ crossorigin(?=[ >])/g, '')
      },
    },
  }
}

export default defineConfig({
  base: './',
  plugins: [vue(), classicScriptPage(), displayPage()],
  define: {
    ...settingsDefines(readBuildSettings(process.env)),
    // Only the lab's test build exposes the console's state to the page (see e2e-lab).
    __KORVANE_TEST_HOOK__: JSON.stringify(process.env.KORVANE_TEST_HOOK === '1'),
  },
  build: {
    target: 'es2020',
    modulePreload: false,
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        format: 'iife',
        inlineDynamicImports: true,
        entryFileNames: 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    pool: 'threads',
    poolOptions: { threads: { minThreads: 1, maxThreads: 2 } },
    // Beside CI's builds and browsers a test of 0.2 s once took over 5 s, the default bound.
    testTimeout: 20_000,
  },
})
