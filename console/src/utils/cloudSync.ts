// The stored configuration and the cloud's copy: the refresh at an online start-up and the
// upload after a save in configuration mode.

import { useStore } from '../stores/console'
import { notify } from './notify'
import { GET_SHOP, POST, SAVE_GROUPS } from './service'
import { useSupervisor } from '../stores/supervisor'
import type { UIConfig } from './tools'

/**
 * Online start-up with a stored document: the cloud's copy of the shop replaces it and is
 * stored again. When the cloud fails or its copy does not parse, the stored one is used
 * and nothing is written back. Gives false when neither parses.
 */
export async function refreshFromCloud(stored: UIConfig): Promise<boolean> {
  const store = useStore()
  const supervisor = useSupervisor()
  const shopId = stored.shopInfo?.id
  try {
    const answer = await POST(GET_SHOP, { shopId: shopId == null ? '' : String(shopId) })
    if (store.parseUIConfig(answer.value as UIConfig)) {
      supervisor.initRadio()
      store.buildUIConfig()
      return true
    }
  } catch {
    // the notice below says it
  }
  notify('error', 'notify.system1', { permanent: true })
  if (!store.parseUIConfig(stored)) return false
  supervisor.initRadio()
  return true
}

/**
 * The upload's form value: each group's own theme text under the group's id as text;
 * groups without one are left out.
 */
export function groupIdConfigs(doc: UIConfig | undefined): Record<string, string> {
  const upload: Record<string, string> = {}
  for (const group of doc?.shopGroupsInfo ?? []) {
    if (group.pcConfig == null) continue
    upload[String(group.id)] = group.pcConfig
  }
  return upload
}

/** Uploads the saved themes; a failure stays on screen until the operator closes it. */
export async function uploadGroups(): Promise<boolean> {
  const doc = useStore().uiConfig
  try {
    await POST(SAVE_GROUPS, { groupIdConfigs: JSON.stringify(groupIdConfigs(doc)) })
    return true
  } catch {
    notify('error', 'notify.system', { permanent: true })
    return false
  }
}
