// The sample shop as the configuration document the cloud delivers and the backend stores.
// One function for the cloud stand-in, the lab's stored configuration and the browser tests.

/**
 * A shop as a configuration document. Takes a document as the cloud delivers it, or a lab
 * shop description ({shopInfo, themes: [{id, theme}]}), whose themes become the groups'
 * default texts, with no set-up of the console's own yet.
 */
export function shopDocument(shop) {
  if (!Array.isArray(shop.themes)) return shop
  return {
    shopInfo: shop.shopInfo,
    shopGroupsInfo: shop.themes.map(({ id, theme }) => ({
      id,
      shopId: shop.shopInfo.id,
      groupName: theme.themeName,
      pcConfig: null,
      defaultPcConfig: JSON.stringify(theme),
    })),
  }
}
