// The console state: one observable record shared by the screens and the device engine.
// Themes and their entries are held by reference: the supervisor, the tiles and the
// configuration list all read and write the very same entry records.

import { defineStore } from 'pinia'
import { computed, reactive, ref, toRaw } from 'vue'
import { mergeUIConfig, themeGroup, type ActionSender } from '../utils/tools/config'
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
  /** the shop overview is shown in place of the tab bodies; from the start, until a room or a tab is chosen */
  const showOverview = ref(true)

  /** how the document goes to the backend (`websocketSendSer`); handed in once, at start */
  let send: ActionSender = () => false

  /** The theme at `currTheme`; none while the shop has no themes. */
  const currentTheme = computed<Theme | undefined>(() => themeList.value[currTheme.value])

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
  function setOverview(value: boolean) {
    showOverview.value = value
  }
  function setLoginState(value: number) {
    loginState.value = value
  }

  /**
   * Builds the live themes from the document and makes them, with the document, the console
   * state; the first theme becomes current. On a bad document the state is left as it was
   * and false is given back.
   */
  function parseUIConfig(doc: UIConfig): boolean {
    let themes: Theme[]
    try {
      themes = mergeUIConfig(doc)
    } catch (error) {
      console.error('parseUIConfig:', (error as Error).message)
      return false
    }
    setThemeList(themes)
    setUiConfig(doc)
    setCurrTheme(0)
    return true
  }

  /** Hands in how the document goes to the backend; once, at start. */
  function setSender(sender: ActionSender): void {
    send = sender
  }

  /**
   * Writes every live theme back into its group (whole, live state included) and hands the
   * document to the backend to be stored; gives whether it left.
   */
  function buildUIConfig(): boolean {
    for (const theme of themeList.value) {
      const raw = toRaw(theme)
      const group = themeGroup(raw)
      if (!group) continue
      // Through the observable record, so that the screens showing it follow.
      const live = reactive(group)
      live.pcConfig = JSON.stringify(raw)
      live.groupName = raw.themeName
    }
    return send('initConfig', uiConfig.value)
  }

  return {
    status,
    token,
    themeList,
    uiConfig,
    currTheme,
    currTab,
    loginState,
    showOverview,
    currentTheme,
    setStatus,
    setToken,
    setThemeList,
    setUiConfig,
    setCurrTheme,
    setCurrTab,
    setLoginState,
    setOverview,
    parseUIConfig,
    setSender,
    buildUIConfig,
  }
})

export type Store = ReturnType<typeof useStore>
