// Module `tools`: the device protocol, the configuration model and the supervisor's rules,
// pure helpers only: no store, no socket. The supervisor itself, which holds timers and sends,
// is the supervisor store (`stores/supervisor`).
export * from './bytes'
export * from './crc'
export * from './frame'
export * from './crypto'
export * from './config'
export * from './shop'
export type * from './types'
export * from './cycleQueue'
export * from './reports'
