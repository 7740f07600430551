import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'

// The tile fills are images, which an accessibility checker cannot read: their lightness and
// the contrast of the words on them are checked here, from the images and the tile's styles.
const file = (path: string) => readFileSync(new URL(`../src/${path}`, import.meta.url), 'utf8')
const stops = (image: string) => [...file(`assets/img/${image}.svg`).matchAll(/stop-color="(#[0-9a-f]{6})"/gi)].map((m) => m[1]!)

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  })
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!
}
const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi! + 0.05) / (lo! + 0.05)
}
// The words' colour of a face, from the tile's styles (white unless the face sets its own).
const tile = file('components/ModuleTile.vue')
const wordsOn = (face: string) => new RegExp(`\\.module\\.${face}[^{]*\\{\\s*color: (#[0-9a-f]{6})`, 'i').exec(tile)?.[1] ?? '#ffffff'

describe('tile fills', () => {
  it('waiting and running step up in lightness; solved stays darker than the alarm colour', () => {
    const darkest = (image: string) => Math.min(...stops(image).map(luminance))
    const lightest = (image: string) => Math.max(...stops(image).map(luminance))
    expect((darkest('btn_1') + 0.05) / (lightest('btn_0') + 0.05)).toBeGreaterThan(1.5)
    // Solved is done with: it must not outshine what calls for the operator.
    const alarm = /background: (#[0-9a-f]{6})/i.exec(file('components/AlarmMark.vue'))![1]!
    for (const image of ['btn_2', 'btn_22']) expect(lightest(image), image).toBeLessThan(luminance(alarm) / 1.5)
  })

  it.each([
    ['await', 'btn_0'],
    ['await', 'btn_00'],
    ['run', 'btn_1'],
    ['run', 'btn_11'],
    ['success', 'btn_2'],
    ['success', 'btn_22'],
  ])('the words on %s (%s) keep 4.5:1 against every part of the fill', (face, image) => {
    for (const stop of stops(image)) expect(contrast(wordsOn(face), stop), stop).toBeGreaterThanOrEqual(4.5)
  })
})
