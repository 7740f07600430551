// Module `tools`: the device protocol and the configuration model.
export * from './bytes'
export * from './crc'
export * from './frame'
export * from './crypto'
export * from './config'
export * from './supervisor'
export type * from './types'
