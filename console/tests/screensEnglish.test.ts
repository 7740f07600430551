// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import ModuleBox from '../src/components/ModuleBox.vue'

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
