// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import ModuleBox from '../src/components/ModuleBox.vue'
import { commandWords } from '../src/utils/shopStatus'

// A page loaded with English stored: the language is chosen once, when the catalogue loads.
vi.hoisted(() => localStorage.setItem('language', 'en'))

describe('run-state dialog', () => {
  it('in English the header is the title, a blank and the state, with no colon added', async () => {
    const results = [
      { stage: 100, label: 'Opened' },
      { stage: 50, label: 'Hint' },
    ]
    const box = mount(ModuleBox, { props: { show: true, stage: 100, results }, attachTo: document.body })
    await nextTick()
    expect([...document.querySelectorAll('[role=dialog] .title')].map((el) => el.textContent)).toEqual(['Select the running state Opened'])
    box.unmount()
  })
})

describe('shop overview', () => {
  it.each([
    [1, 0, '1 command waiting'],
    [0, 1, '1 command failed'],
    [2, 1, '2 commands waiting · 1 command failed'],
    [1, 3, '1 command waiting · 3 commands failed'],
    [0, 0, ''],
  ])("a card's %i waiting and %i failed commands read %j", (pending, failed, words) => {
    expect(commandWords(pending, failed)).toBe(words)
  })
})
