// The shop network's address for the displays: one of this PC's IPv4 addresses, by default the
// one on the boards' network (the subnet that holds a board's address).

import type { DisplayNetwork } from '../roomSettings/shape'

/** One of this PC's IPv4 interface addresses, as the backend lists them. */
export interface PcInterface {
  address: string
  name: string
  prefixLength: number
}

/** The address as a 32-bit number, or undefined when it is no dotted IPv4 address. */
export function ipv4Number(text: string): number | undefined {
  const parts = text.split('.')
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)) return undefined
  return parts.reduce((value, part) => value * 256 + Number(part), 0)
}

/** Whether address lies on the interface's subnet. */
export function onSubnet(iface: PcInterface, address: string): boolean {
  const own = ipv4Number(iface.address)
  const other = ipv4Number(address)
  if (own === undefined || other === undefined || iface.prefixLength < 1 || iface.prefixLength > 32) return false
  const size = 2 ** (32 - iface.prefixLength)
  return Math.floor(own / size) === Math.floor(other / size)
}

/** This PC's address on the boards' network: the first interface whose subnet holds a board. */
export function boardsNetworkAddress(interfaces: readonly PcInterface[], boards: readonly string[]): string | undefined {
  return interfaces.find((iface) => boards.some((board) => onSubnet(iface, board)))?.address
}

/**
 * The address the choice shows: the stored one, else the boards' network's, else this PC's first;
 * '' only when the PC lists none.
 */
export function chosenAddress(network: Readonly<DisplayNetwork>, interfaces: readonly PcInterface[], boards: readonly string[]): string {
  if (network.address !== '') return network.address
  return boardsNetworkAddress(interfaces, boards) ?? interfaces[0]?.address ?? ''
}

/** The backend's list, or undefined when the answer holds none. */
export function readInterfaces(value: unknown): PcInterface[] | undefined {
  const listed = (value as { interfaces?: unknown } | null | undefined)?.interfaces
  if (!Array.isArray(listed)) return undefined
  return listed.filter(
    (entry): entry is PcInterface =>
      typeof entry === 'object' && entry !== null && typeof entry.address === 'string' && typeof entry.name === 'string' && typeof entry.prefixLength === 'number',
  )
}
