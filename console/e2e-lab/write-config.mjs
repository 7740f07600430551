// Writes the lab shop (shop.json) as the stored configuration document: each theme becomes
// its group's default text, with no set-up of the console's own yet.
import { readFileSync } from 'node:fs'

const shop = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const doc = {
  shopInfo: shop.shopInfo,
  shopGroupsInfo: shop.themes.map(({ id, theme }) => ({
    id,
    shopId: shop.shopInfo.id,
    groupName: theme.themeName,
    pcConfig: null,
    defaultPcConfig: JSON.stringify(theme),
  })),
}
process.stdout.write(JSON.stringify(doc))
