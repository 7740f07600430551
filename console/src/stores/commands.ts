// The frames that went through the retransmission queues, as the operator may follow them:
// the newest ones, each entry's newest command for its tile, and what each board's link
// shows. The supervisor writes them; the tiles, the panels and the journal read them.

import { defineStore } from 'pinia'
import { computed, markRaw, reactive, ref, shallowRef, toRaw } from 'vue'
import type { CommandRecord } from '../utils/tools/cycleQueue'
import type { Entry } from '../utils/tools/types'

export type { CommandRecord, CommandState } from '../utils/tools/cycleQueue'

/** The newest queued frames kept; heartbeats alone add one per board every 4 s. */
export const COMMAND_HISTORY = 200

/** What the operator may see of a board's link; kept by address text, as frames arrive. */
export interface BoardLink {
  /** Date.now() of the last valid frame from this address */
  lastHeard: number
  /** ms from a heartbeat's first sending to its acknowledgement, for the last one acknowledged */
  heartRoundTrip?: number
}

export const useCommands = defineStore('commands', () => {
  // Plain: every received frame writes it, and nobody redraws at each frame; the panels read
  // it on their own one-second clocks.
  const boardLinks: Record<string, BoardLink> = markRaw({})
  // The history itself is watched by nobody: a plain array, so that a heartbeat's push and the
  // trim of the oldest do not run through 200 reactive slots. Its records are reactive.
  const commandList = shallowRef<CommandRecord[]>([])
  /** counts the operators' commands: who follows them looks for new ones when it moves */
  const commandsGiven = ref(0)
  // The newest command given to each entry, looked up per entry, so that a new command
  // touches only its own tile; and the entry of each operator's command.
  const entryCommands = reactive(new WeakMap<object, CommandRecord>())
  const commandEntries = new WeakMap<object, Entry>()

  /**
   * Adds a record (of an operator's command to `entry`, when given) and gives back the stored
   * one, through which its state is updated.
   */
  function addCommand(record: CommandRecord, entry?: Entry): CommandRecord {
    const stored = reactive(record) as CommandRecord
    const list = commandList.value
    list.push(stored)
    if (list.length > COMMAND_HISTORY) list.splice(0, list.length - COMMAND_HISTORY)
    if (entry) {
      entryCommands.set(toRaw(entry), stored)
      commandEntries.set(toRaw(stored), entry)
      commandsGiven.value++
    }
    return stored
  }
  // The look-ups are getters, not actions: they are read once per entry or per history record,
  // and an action's call costs more than the look-up itself.
  /** The newest command given to `entry`, if any. */
  const lastCommandOf = computed(() => (entry: Entry): CommandRecord | undefined => entryCommands.get(toRaw(entry)))
  /** The entry an operator's command was given to; none for the supervisor's own frames. */
  const entryOf = computed(() => (command: CommandRecord): Entry | undefined => commandEntries.get(toRaw(command)))
  function noteHeard(url: string, time: number): void {
    const link = boardLinks[url]
    if (link) link.lastHeard = time
    else boardLinks[url] = { lastHeard: time }
  }
  function noteHeartRoundTrip(url: string, ms: number): void {
    const link = boardLinks[url]
    if (link) link.heartRoundTrip = ms
  }

  return { boardLinks, commandList, commandsGiven, addCommand, lastCommandOf, entryOf, noteHeard, noteHeartRoundTrip }
})
