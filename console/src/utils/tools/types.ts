// Records of the configuration document and the live themes. Identifiers may arrive as
// numbers or as digit text; fields this console does not know are carried through as they
// came, hence the open index signatures.

export type Id = number | string

export interface Board {
  coreId: number
  serialNumber?: string
  /** online; written by the supervisor */
  idLine?: boolean
  /** the board's address text, empty while offline */
  url?: string
  [field: string]: unknown
}

export interface Project {
  projectId: string
  projectNo?: Id
  coreIdArr: Board[]
  [field: string]: unknown
}

export interface AddrObj {
  boardAddr: number
  portAddr: number
  [field: string]: unknown
}

export interface MusicObj {
  dirx: number
  numx: number
  times?: number
  [field: string]: unknown
}

export interface FinishResult {
  stage: number
  label: string
  [field: string]: unknown
}

export interface Entry {
  id: number
  name?: string
  systemName?: string
  number?: Id
  systemId?: Id
  projectId?: Id
  coreId: number
  visible?: boolean
  url?: string
  currStage?: number
  finishResult?: FinishResult[]
  addrObj?: AddrObj
  musicObj?: MusicObj
  currDirx?: number
  currNumx?: number
  [field: string]: unknown
}

export type ListName = 'gameList' | 'relayList' | 'musicList' | 'combList'

export interface Theme {
  themeName: string
  projectInfoArr: Project[]
  gameList: Entry[]
  relayList: Entry[]
  musicList: Entry[]
  combList: Entry[]
  [field: string]: unknown
}

export interface GroupRecord {
  id?: Id
  shopId?: Id
  groupName?: string
  pcConfig?: string | null
  defaultPcConfig?: string | null
  [field: string]: unknown
}

export interface UIConfig {
  shopInfo?: { id?: Id; shopName?: string; [field: string]: unknown }
  shopGroupsInfo?: GroupRecord[]
  [field: string]: unknown
}
