// Module `tools`: the device protocol and the configuration model, pure helpers only. The
// supervisor, which holds timers and talks to the socket, is imported from
// `./supervisor` by whoever needs it.
export * from './bytes'
export * from './crc'
export * from './frame'
export * from './crypto'
export * from './config'
export * from './shop'
export type * from './types'
