// The backend's answer that a shop holds these room settings, as every console receives it.
import { useRoomSettings } from '../src/stores/roomSettings'

export function holdRooms(shop: string, rooms: Record<string, Record<string, unknown>>): void {
  const store = useRoomSettings()
  if (store.shop !== shop) store.load(shop)
  store.onAnswer({ invokeMethod: 'saveRoomSettings', value: { success: true, shop, settings: { rooms } } })
}
