// Always Debian's Chromium: browsers are never downloaded here.
export const chromiumLaunchOptions = {
  executablePath: process.env.KORVANE_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
}
