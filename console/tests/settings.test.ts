import { describe, expect, it } from 'vitest'
import { DEFAULT_SETTINGS, readBuildSettings } from '../build/settings'
import { channelToken } from '../src/utils/channel'

describe('build settings', () => {
  it('defaults apply when the environment gives nothing', () => {
    expect(readBuildSettings({})).toEqual(DEFAULT_SETTINGS)
  })

  it('a QR address ending with a slash is taken as given', () => {
    expect(readBuildSettings({ KORVANE_QR_URL: 'http://10.77.0.1:8790/qr/' }).KORVANE_QR_URL).toBe('http://10.77.0.1:8790/qr/')
  })

  it('the environment overrides', () => {
    const settings = readBuildSettings({ KORVANE_AES_KEY: 'AA'.repeat(16), KORVANE_ONLINE: '0', KORVANE_DEV_CODE: '1234567' })
    expect(settings).toMatchObject({ KORVANE_AES_KEY: 'aa'.repeat(16), KORVANE_ONLINE: 0, KORVANE_DEV_CODE: '1234567' })
  })

  it.each([
    ['KORVANE_AES_KEY', 'aa'.repeat(15)],
    ['KORVANE_AES_IV', 'zz'.repeat(16)],
    ['KORVANE_ONLINE', 'yes'],
    ['KORVANE_DEV_CODE', '123456'],
    ['KORVANE_CLOUD_URL', 'cloud.example'],
    ['KORVANE_QR_URL', 'ftp://qr.example/'],
    ['KORVANE_QR_URL', 'https://qr.example/login'],
    ['KORVANE_QR_URL', 'https://qr.example'],
  ])('a bad %s stops the build naming it', (name, value) => {
    expect(() => readBuildSettings({ [name]: value })).toThrow(name)
  })
})

describe('channel token', () => {
  it.each([
    ['?token=0123456789abcdef0123456789ABCDEF', '0123456789abcdef0123456789ABCDEF'],
    ['?x=1&token=0123456789abcdef0123456789abcdef', '0123456789abcdef0123456789abcdef'],
    ['?token=0123', ''],
    ['', ''],
  ])('%j gives %j', (search, token) => {
    expect(channelToken(search)).toBe(token)
  })
})
