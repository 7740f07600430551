// Rooms as the journal names them: a theme's group id as text.

import { useStore } from '../../stores/console'
import { themeGroupId } from '../tools/config'
import type { Theme } from '../tools/types'

export function roomKey(theme: Theme | undefined): string {
  return theme ? themeGroupId(theme) : ''
}

/** The room's name as the menu shows it; '' for the shop's own events and rooms not loaded. */
export function roomName(key: string): string {
  if (key === '') return ''
  const theme = useStore().themeList.find((t) => themeGroupId(t) === key)
  return theme?.themeName ?? key
}
