// The console's compiled-in settings. Values come from the build (see build/settings.ts);
// every other module reads them from here.

declare const __KORVANE_AES_KEY__: string
declare const __KORVANE_AES_IV__: string
declare const __KORVANE_ONLINE__: number
declare const __KORVANE_CLOUD_URL__: string
declare const __KORVANE_QR_URL__: string
declare const __KORVANE_DEV_CODE__: string

/** AES base key, 32 hex digits; project keys are derived from it. */
export const KORVANE_AES_KEY: string = __KORVANE_AES_KEY__
/** AES-CBC initialisation vector for every frame, 32 hex digits. */
export const KORVANE_AES_IV: string = __KORVANE_AES_IV__
/** Edition flag: 1 online (cloud login, fetch and upload), 0 offline. */
export const KORVANE_ONLINE: number = __KORVANE_ONLINE__
/** Base address of the cloud service. */
export const KORVANE_CLOUD_URL: string = __KORVANE_CLOUD_URL__
/** Base address put in front of "staticfile/uuid=" in the login QR code. */
export const KORVANE_QR_URL: string = __KORVANE_QR_URL__
/** Typed into a name dialog, toggles the window's developer tools. */
export const KORVANE_DEV_CODE: string = __KORVANE_DEV_CODE__
