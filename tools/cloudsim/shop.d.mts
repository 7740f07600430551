export interface LabShop {
  shopInfo: { id: number | string; shopName?: string; [field: string]: unknown }
  themes: { id: number | string; theme: { themeName: string; [field: string]: unknown } }[]
}
export interface ShopGroup {
  id: number | string
  shopId: number | string
  groupName: string
  pcConfig: string | null
  defaultPcConfig: string
}
export interface ShopDocument {
  shopInfo: LabShop['shopInfo']
  shopGroupsInfo: ShopGroup[]
}
export function shopDocument(shop: LabShop): ShopDocument
export function shopDocument<T extends object>(shop: T): T
