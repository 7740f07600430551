// @vitest-environment jsdom
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import QRCode from 'qrcode'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import LoginWindow from '../src/components/LoginWindow.vue'
import ShopSelection from '../src/components/ShopSelection.vue'
import { useStore } from '../src/stores/console'
import { chooseShop } from '../src/utils/login'
import { notify } from '../src/utils/notify'
import { POST, type AnswerBody } from '../src/utils/service'

vi.mock('qrcode', () => ({ default: { toDataURL: vi.fn(async (text: string) => `data:text/plain,${text}`) } }))
vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))
vi.mock('../src/utils/service', async (actual) => ({ ...(await actual<object>()), POST: vi.fn() }))
vi.mock('../src/utils/login', async (actual) => ({ ...(await actual<object>()), chooseShop: vi.fn() }))

/** The waiting requests made so far, each answered or failed by the test. */
let waits: { uuid: string; resolve(body: AnswerBody): void; reject(error: Error): void }[]
let wrapper: VueWrapper | undefined

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  vi.clearAllMocks()
  waits = []
  vi.mocked(POST).mockImplementation(
    (_path, form) => new Promise((resolve, reject) => waits.push({ uuid: form!.UUID!, resolve, reject })),
  )
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

async function openLogin(state: 1 | 2) {
  const store = useStore()
  store.setLoginState(state)
  wrapper = mount(LoginWindow, { attachTo: document.body, global: { stubs: { teleport: true } } })
  await flush()
  return store
}
async function flush() {
  await vi.advanceTimersByTimeAsync(0)
  await nextTick()
}
const line = () => wrapper!.find('.login-notice')
const seconds = () => wrapper!.find('.login-seconds')
const qrSource = () => wrapper!.find('.login-qr img').attributes('src')
const notices = () => vi.mocked(notify).mock.calls.map(([kind, title]) => [kind, title])

describe('login window', () => {
  it('shows the code of a fresh identifier, counts down 120 s and waits for the login', async () => {
    await openLogin(1)
    expect(waits).toHaveLength(1)
    expect(POST).toHaveBeenCalledWith('cloud/program/http/pc/pcWaitWxAppLogin', { UUID: waits[0]!.uuid })
    expect(qrSource()).toMatch(new RegExp(`staticfile/uuid=${waits[0]!.uuid}$`))
    expect(QRCode.toDataURL).toHaveBeenCalledWith(expect.any(String), {
      errorCorrectionLevel: 'L',
      width: 250,
      margin: 0,
      color: { dark: '#333333', light: '#ffffff' },
    })
    expect(line().text()).toBe('请使用微信扫一扫登陆')
    expect(seconds().text()).toBe('120 秒后失效')
    // The first login has no close control.
    expect(wrapper!.find('.login-close').exists()).toBe(false)

    await vi.advanceTimersByTimeAsync(119_000)
    expect(seconds().text()).toBe('1 秒后失效')
    // While the code is valid a click on the line does nothing.
    await line().trigger('click')
    expect(waits).toHaveLength(1)

    await vi.advanceTimersByTimeAsync(1000)
    expect(line().text()).toBe('二维码已失效,请点此刷新')
    expect(seconds().exists()).toBe(false)
    expect(qrSource()).toContain(waits[0]!.uuid)
    await vi.advanceTimersByTimeAsync(5000)
    expect(line().text()).toBe('二维码已失效,请点此刷新')

    // An expired code: the click makes a new identifier, code, countdown and request.
    await line().trigger('click')
    await flush()
    expect(waits).toHaveLength(2)
    expect(waits[1]!.uuid).not.toBe(waits[0]!.uuid)
    expect(qrSource()).toContain(waits[1]!.uuid)
    expect(seconds().text()).toBe('120 秒后失效')
  })

  it('a first login stores the token and reports outcome 0 with the shops', async () => {
    const store = await openLogin(1)
    waits[0]!.resolve({ returnCode: 200, value: { token: 'tok', shops: { '2': 'B', '1': 'A' } } })
    await flush()
    expect(store.token).toBe('tok')
    expect(wrapper!.emitted('outcome')).toEqual([[0, { '1': 'A', '2': 'B' }]])
    expect(notices()).toEqual([['success', 'notify.login']])
    // The countdown stopped with the report.
    const left = (wrapper!.vm as unknown as { times: number }).times
    await vi.advanceTimersByTimeAsync(3000)
    expect((wrapper!.vm as unknown as { times: number }).times).toBe(left)
  })

  it.each([
    ['text key 12 vs numeric id 12', 12, { '12': 'x' }, [1, {}], [['success', 'notify.login1']]],
    ['another shop only', 12, { '13': 'x' }, [-1, {}], [['warning', 'notify.login2']]],
  ])('a configuration-mode login, %s', async (_, shopId, shops, reported, shown) => {
    const store = useStore()
    store.setUiConfig({ shopInfo: { id: shopId }, shopGroupsInfo: [] })
    await openLogin(2)
    waits[0]!.resolve({ returnCode: 200, value: { token: 'tok2', shops } })
    await flush()
    expect(store.token).toBe('tok2')
    const [outcome] = reported as [number, object]
    expect(wrapper!.emitted('outcome')![0]![0]).toBe(outcome)
    expect(notices()).toEqual(shown)
  })

  it('a failed wait leaves the window as it is', async () => {
    await openLogin(1)
    waits[0]!.reject(new Error('timeout'))
    await vi.advanceTimersByTimeAsync(10_000)
    expect(wrapper!.emitted('outcome')).toBeUndefined()
    expect(seconds().text()).toBe('110 秒后失效')
  })

  it('the configuration-mode login can be closed; a late answer stores the token quietly', async () => {
    const store = await openLogin(2)
    await wrapper!.find('.login-close').trigger('click')
    expect(wrapper!.emitted('outcome')).toEqual([[-1, {}]])
    store.setLoginState(0)
    waits[0]!.resolve({ returnCode: 200, value: { token: 'late', shops: {} } })
    await flush()
    expect(store.token).toBe('late')
    expect(notices()).toEqual([])
    expect(wrapper!.emitted('outcome')).toEqual([
      [-1, {}],
      [-1, {}],
    ])
  })
})

describe('shop selection', () => {
  it('lists the shops in id order and reports a shop that loaded', async () => {
    vi.mocked(chooseShop).mockResolvedValueOnce(false).mockResolvedValueOnce(true)
    wrapper = mount(ShopSelection, { props: { show: true, shops: { '10': 'Ten', '9': 'Nine', '100': 'Hundred' } }, global: { stubs: { teleport: true } } })
    const buttons = wrapper.findAll('button')
    expect(buttons.map((b) => b.text())).toEqual(['Nine', 'Ten', 'Hundred'])
    await buttons[1]!.trigger('click')
    await flush()
    expect(chooseShop).toHaveBeenLastCalledWith('10')
    expect(wrapper.emitted('chosen')).toBeUndefined()
    await buttons[2]!.trigger('click')
    await flush()
    expect(chooseShop).toHaveBeenLastCalledWith('100')
    expect(wrapper.emitted('chosen')).toHaveLength(1)
  })

  it('a list longer than the window says that it scrolls, until its end is in view', async () => {
    const shops = Object.fromEntries([1, 2, 3, 4, 5].map((id) => [String(id), `Shop ${id}`]))
    wrapper = mount(ShopSelection, { props: { show: true, shops }, global: { stubs: { teleport: true } } })
    const list = wrapper.get('.shop-list').element as HTMLElement
    // jsdom lays nothing out: the sizes of five 80 px buttons in a 436 px high list.
    Object.defineProperty(list, 'clientHeight', { value: 436 })
    Object.defineProperty(list, 'scrollHeight', { value: 5 * 80 + 4 * 30 + 60 })
    const cue = () => wrapper!.find('.more')
    for (const [top, shown] of [
      [0, true],
      [100, true],
      [144, false],
    ] as const) {
      list.scrollTop = top
      await wrapper.get('.shop-list').trigger('scroll')
      expect(cue().exists(), `scrolled ${top}`).toBe(shown)
    }
    expect(wrapper.find('.more').exists()).toBe(false)
  })

  it('an account without a shop is offered a new login', async () => {
    wrapper = mount(ShopSelection, { props: { show: true, shops: {} }, global: { stubs: { teleport: true } } })
    expect(wrapper.find('h2').text()).toBe('请选择店铺')
    expect(wrapper.text()).toContain('该账号下没有可管理的店铺')
    await wrapper.get('button').trigger('click')
    expect(wrapper.emitted('again')).toHaveLength(1)
  })
})
