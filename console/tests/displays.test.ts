// @vitest-environment jsdom
// The room displays from the console: the shop network's address choice, the display dialog of
// a room's menu, and the answers every console receives.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import DisplayNetworkSettings from '../src/components/DisplayNetworkSettings.vue'
import RoomDisplayDialog from '../src/components/RoomDisplayDialog.vue'
import { useStore } from '../src/stores/console'
import { useDisplays } from '../src/stores/displays'
import { useRoomSettings } from '../src/stores/roomSettings'
import { boardsNetworkAddress, chosenAddress, onSubnet, type PcInterface } from '../src/utils/displays/network'
import { notify } from '../src/utils/notify'

vi.mock('../src/utils/notify', () => ({ notify: vi.fn() }))

const WIFI: PcInterface = { address: '192.168.1.20', name: 'wlan0', prefixLength: 24 }
const BOARDS: PcInterface = { address: '10.77.0.1', name: 'eth1', prefixLength: 24 }
const WIDE: PcInterface = { address: '172.16.5.9', name: 'eth2', prefixLength: 12 }

describe('the shop network address', () => {
  it.each([
    [BOARDS, '10.77.0.11', true],
    [BOARDS, '10.77.1.11', false],
    [WIDE, '172.31.255.1', true],
    [WIDE, '172.32.0.1', false],
    [{ ...BOARDS, prefixLength: 32 }, '10.77.0.1', true],
    [{ ...BOARDS, prefixLength: 32 }, '10.77.0.2', false],
    [BOARDS, '10.77.0', false],
    [BOARDS, '10.77.0.256', false],
    [BOARDS, '', false],
  ])('%o holds %s: %s', (iface, address, held) => expect(onSubnet(iface, address)).toBe(held))

  it('defaults to the stored address, else the boards network, else the first address', () => {
    const off = { enabled: false, address: '' }
    expect(boardsNetworkAddress([WIFI, BOARDS], ['10.77.0.12'])).toBe('10.77.0.1')
    expect(chosenAddress(off, [WIFI, BOARDS], ['10.77.0.12', '192.168.9.9'])).toBe('10.77.0.1')
    expect(chosenAddress(off, [WIFI, BOARDS], [])).toBe('192.168.1.20')
    expect(chosenAddress({ enabled: true, address: '10.9.9.9' }, [WIFI, BOARDS], ['10.77.0.12'])).toBe('10.9.9.9')
    expect(chosenAddress(off, [], ['10.77.0.12'])).toBe('')
  })
})

const theme = JSON.stringify({
  themeName: 'Room A',
  projectInfoArr: [{ projectId: '1001', coreIdArr: [{ coreId: 258, serialNumber: 'SN258' }] }],
  gameList: [],
  relayList: [],
  musicList: [],
  combList: [],
})

let sent: [string, Record<string, unknown>][]
const lastSent = () => sent.at(-1)
// The backend's answer to this page's latest request of that action.
function answer(method: string, value: Record<string, unknown>) {
  const request = [...sent].reverse().find(([action]) => action === method)?.[1].request
  useDisplays().onAnswer({ invokeMethod: method, value: { success: true, request, ...value } })
}
function holdNetwork(displayNetwork: { enabled: boolean; address: string }) {
  useRoomSettings().onAnswer({ invokeMethod: 'saveRoomSettings', value: { success: true, shop: '5', settings: { rooms: {}, displayNetwork } } })
}

beforeEach(() => {
  setActivePinia(createPinia())
  sent = []
  vi.mocked(notify).mockClear()
  const store = useStore()
  store.parseUIConfig({ shopInfo: { id: 5 }, shopGroupsInfo: [{ id: 70, pcConfig: null, defaultPcConfig: theme }] })
  store.themeList[0]!.projectInfoArr[0]!.coreIdArr[0]!.url = '10.77.0.11'
  const record = (action: string, value: Record<string, unknown>) => (sent.push([action, value]), true)
  useRoomSettings().setSender(record)
  useDisplays().setSender(record)
  useRoomSettings().load('5')
  holdNetwork({ enabled: false, address: '' })
})

describe('the shop network in configuration mode', () => {
  it('shows the boards network as the choice and saves it explicitly when turned on', async () => {
    const wrapper = mount(DisplayNetworkSettings)
    expect(lastSent()?.[0]).toBe('readInterfaces')
    answer('readInterfaces', { interfaces: [WIFI, BOARDS] })
    await flushPromises()
    const select = wrapper.get('select').element as HTMLSelectElement
    expect(select.value).toBe('10.77.0.1')
    expect(select.disabled).toBe(true)
    expect(wrapper.get('select').text()).toContain('主板网络')

    await wrapper.get('input[type=checkbox]').setValue(true)
    await wrapper.findAll('button').find((b) => b.text() === '保存显示网络')!.trigger('click')
    expect(lastSent()).toEqual(['saveRoomSettings', { shop: '5', displayNetwork: { enabled: true, address: '10.77.0.1' }, request: expect.any(String) }])
  })

  it('keeps a stored address this PC no longer has as a choice said to be elsewhere, and saves nothing without an address', async () => {
    holdNetwork({ enabled: true, address: '10.1.1.1' })
    const wrapper = mount(DisplayNetworkSettings)
    answer('readInterfaces', { interfaces: [WIFI] })
    await flushPromises()
    expect((wrapper.get('select').element as HTMLSelectElement).value).toBe('10.1.1.1')
    expect(wrapper.get('select').text()).toContain('不是本机地址')

    holdNetwork({ enabled: true, address: '' })
    answer('readInterfaces', { interfaces: [] })
    await flushPromises()
    expect(wrapper.text()).toContain('这台电脑没有可用的 IPv4 地址')
    const save = wrapper.findAll('button').find((b) => b.text() === '保存显示网络')!
    expect(save.attributes('disabled')).toBeDefined()
  })
})

describe('the room display dialog', () => {
  const screens = [
    { name: 'DP-1', primary: true, x: 0, y: 0, width: 1920, height: 1080 },
    { name: 'HDMI-1', primary: false, x: 1920, y: 0, width: 1280, height: 720 },
  ]
  const button = (wrapper: ReturnType<typeof mount>, text: string) => wrapper.findAll('button').find((b) => b.text() === text)

  it('opens the window on the second screen by default and closes it from the same dialog', async () => {
    const wrapper = mount(RoomDisplayDialog, { props: { show: true, room: '70', name: 'Room A' }, attachTo: document.body })
    expect(sent.map(([action]) => action)).toEqual(['readRoomSettings', 'readScreens'])
    answer('readScreens', { screens, open: [] })
    await flushPromises()
    const body = () => document.body
    const select = body().querySelector('select') as HTMLSelectElement
    expect(select.value).toBe('HDMI-1')
    ;[...body().querySelectorAll('button')].find((b) => b.textContent?.trim() === '在此屏幕上全屏打开')!.click()
    expect(lastSent()).toEqual(['openDisplayWindow', { room: '70', screen: 'HDMI-1', name: 'Room A', request: expect.any(String) }])
    answer('openDisplayWindow', { open: ['70'], room: '70', screen: 'HDMI-1' })
    await flushPromises()
    ;[...body().querySelectorAll('button')].find((b) => b.textContent?.trim() === '关闭显示窗口')!.click()
    expect(lastSent()).toEqual(['closeDisplayWindow', { room: '70', request: expect.any(String) }])
    // With the network off there is no address to show.
    expect(body().textContent).toContain('店铺网络上的房间显示未开启')
    expect(body().querySelector('img.qr')).toBeNull()
    expect(button(wrapper, '更换密钥')).toBeUndefined()
    wrapper.unmount()
  })

  it('shows the network address and its QR code, and renews the key only once confirmed', async () => {
    holdNetwork({ enabled: true, address: '10.77.0.1' })
    const wrapper = mount(RoomDisplayDialog, { props: { show: true, room: '70', name: 'Room A' }, attachTo: document.body })
    expect(sent.find(([action]) => action === 'readDisplayKeys')?.[1]).toEqual({ rooms: ['70'], request: expect.any(String) })
    const address = 'http://10.77.0.1:31002/display.html?key=00112233445566778899aabbccddeeff'
    answer('readDisplayKeys', { displays: [{ room: '70', address, key: '00112233445566778899aabbccddeeff' }] })
    await vi.waitFor(() => expect(document.body.querySelector('img.qr')).not.toBeNull())
    expect(document.body.textContent).toContain(address)

    const click = (text: string) => [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!.click()
    click('更换密钥')
    await flushPromises()
    expect(sent.some(([action]) => action === 'renewDisplayKey')).toBe(false)
    click('取消')
    await flushPromises()
    click('更换密钥')
    await flushPromises()
    click('确定更换')
    expect(lastSent()).toEqual(['renewDisplayKey', { room: '70', request: expect.any(String) }])
    const renewed = address.replace(/key=.*/, 'key=ffeeddccbbaa99887766554433221100')
    answer('renewDisplayKey', { displays: [{ room: '70', address: renewed, key: 'ffeeddccbbaa99887766554433221100' }] })
    await flushPromises()
    expect(document.body.textContent).toContain(renewed)
    expect(notify).toHaveBeenCalledWith('success', 'displays.renewed')
    wrapper.unmount()
  })

  it('says so when this PC shows no window, and tells only the asker of a refusal', async () => {
    const wrapper = mount(RoomDisplayDialog, { props: { show: true, room: '70', name: 'Room A' }, attachTo: document.body })
    useDisplays().onAnswer({ invokeMethod: 'readScreens', value: { success: false, error: 'noWindow', request: 'dp-other-1' } })
    await flushPromises()
    expect(document.body.textContent).toContain('没有桌面窗口')
    useDisplays().onAnswer({ invokeMethod: 'openDisplayWindow', value: { success: false, error: 'notOpened', request: 'dp-other-2' } })
    expect(notify).not.toHaveBeenCalled()
    useDisplays().openWindow('70', 'DP-1', 'Room A')
    useDisplays().onAnswer({ invokeMethod: 'openDisplayWindow', value: { success: false, error: 'notOpened', request: lastSent()?.[1].request } })
    expect(notify).toHaveBeenCalledWith('error', 'displays.notOpened')
    wrapper.unmount()
  })
})
