import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { useStore } from './store'
import { useSupervisor } from './store/supervisor'
import * as pureTools from './utils/tools'
import * as supervisor from './utils/tools/supervisor'
import * as webSocket from './utils/webSocket'

const pinia = createPinia()
createApp(App).use(pinia).mount('#app')

declare const __KORVANE_TEST_HOOK__: boolean

// For the browser tests in the network lab, in their own build only: they read the console
// state and give the commands the tiles will give.
if (__KORVANE_TEST_HOOK__) {
  Object.defineProperty(window, '__korvane', {
    value: Object.freeze({ store: useStore(pinia), supervisor: useSupervisor(pinia), tools: { ...pureTools, ...supervisor }, webSocket }),
  })
}
