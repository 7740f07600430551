import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { language } from './i18n'
import { askBeforeLeaving } from './utils/leave'
import { useCommands } from './stores/commands'
import { useStore } from './stores/console'
import { useSupervisor } from './stores/supervisor'
import * as tools from './utils/tools'
import * as webSocket from './utils/webSocket'

// Screen readers and the browser's fonts follow the page's language.
document.documentElement.lang = language === 'en' ? 'en' : 'zh-CN'

const pinia = createPinia()
createApp(App).use(pinia).mount('#app')
askBeforeLeaving()

declare const __KORVANE_TEST_HOOK__: boolean

// For the browser tests in the network lab, in their own build only: they read the console
// state and the commands' records, and give the commands the tiles give, through the supervisor.
if (__KORVANE_TEST_HOOK__) {
  Object.defineProperty(window, '__korvane', {
    value: Object.freeze({ store: useStore(pinia), supervisor: useSupervisor(pinia), commands: useCommands(pinia), tools, webSocket }),
  })
}
