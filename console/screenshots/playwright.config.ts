import { defineConfig } from '@playwright/test'
import { chromiumLaunchOptions } from '../e2e/chromium'

// `npm run screenshots`: every screen of the offline edition's product build, in both
// languages and at both window sizes, into docs/screenshots/.
export default defineConfig({
  testDir: '.',
  outputDir: '../test-results/screenshots',
  retries: 0,
  workers: 1,
  timeout: 120_000,
  reporter: 'list',
  use: { headless: true, launchOptions: chromiumLaunchOptions },
})
