import { defineConfig } from '@playwright/test'
import { chromiumLaunchOptions } from '../e2e/chromium'
export default defineConfig({ testDir: '.', workers: 1, reporter: 'list', use: { headless: true, launchOptions: chromiumLaunchOptions } })
