// Writes the lab shop (shop.json) as the stored configuration document: each theme becomes
// its group's default text, with no set-up of the console's own yet.
import { readFileSync } from 'node:fs'
import { shopDocument } from '../../tools/cloudsim/shop.mjs'

process.stdout.write(JSON.stringify(shopDocument(JSON.parse(readFileSync(process.argv[2], 'utf8')))))
