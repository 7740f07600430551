// The console state: one observable record shared by the screens and the device engine.
// Themes and their entries are held by reference: the supervisor, the tiles and the
// configuration list all read and write the very same entry records.

import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { Theme, UIConfig } from '../utils/tools/types'

export const useStore = defineStore('store', () => {
  /** 0 normal mode, 1 configuration mode */
  const status = ref(0)
  /** token of the last QR login; sent with every cloud request */
  const token = ref('')
  const themeList = ref<Theme[]>([])
  const uiConfig = ref<UIConfig | undefined>(undefined)
  const currTheme = ref(0)
  /** 0 games, 1 relays, 2 audio, 3 combinations, 4 system panel */
  const currTab = ref(0)
  /** login window: 0 hidden, 1 first login, 2 configuration-mode login */
  const loginState = ref(0)

  function setStatus(value: number) {
    status.value = value
  }
  function setToken(value: string) {
    token.value = value
  }
  function setThemeList(value: Theme[]) {
    themeList.value = value
  }
  function setUiConfig(value: UIConfig | undefined) {
    uiConfig.value = value
  }
  function setCurrTheme(value: number) {
    currTheme.value = value
  }
  function setCurrTab(value: number) {
    currTab.value = value
  }
  function setLoginState(value: number) {
    loginState.value = value
  }

  return {
    status,
    token,
    themeList,
    uiConfig,
    currTheme,
    currTab,
    loginState,
    setStatus,
    setToken,
    setThemeList,
    setUiConfig,
    setCurrTheme,
    setCurrTab,
    setLoginState,
  }
})

export type Store = ReturnType<typeof useStore>
