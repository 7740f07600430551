import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { useStore } from './store'
import * as tools from './utils/tools'
import * as webSocket from './utils/webSocket'

const pinia = createPinia()
createApp(App).use(pinia).mount('#app')

// For the browser tests in the network lab: they read the console state and give the
// commands the tiles will give.
Object.defineProperty(window, '__korvane', {
  value: Object.freeze({ store: useStore(pinia), tools, webSocket }),
})
