import { defineConfig } from '@playwright/test'
import { chromiumLaunchOptions } from '../e2e/chromium'

// The lab run (e2e-lab/run): inside krv-pc, against the backend and simulated boards the
// script started.
export default defineConfig({
  testDir: '.',
  outputDir: '../test-results/e2e-lab',
  forbidOnly: !!process.env.CI,
  retries: 0,
  workers: 1,
  timeout: 180_000,
  reporter: 'list',
  use: {
    headless: true,
    screenshot: 'only-on-failure',
    trace: 'retain-on-failure',
    launchOptions: chromiumLaunchOptions,
  },
})
