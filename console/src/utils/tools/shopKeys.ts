// Which project's key opens a datagram: the project last seen at its sender's address, else
// a trial over the shop's projects, each key once. Handed the theme list; its identity (every
// parse makes a new one) tells when to gather the projects again and forget the senders.

import { toRaw } from 'vue'
import { DECRYPT_ERROR, decryptByTrial, decryptWith, keyName, projectKey, type Decrypted } from './crypto'
import type { Id, Project, Theme } from './types'

export class ShopKeys {
  /** address text -> project whose key opened the last frame from there */
  readonly senders = new Map<string, Id>()
  private themesSeen: readonly Theme[] | undefined
  private projects: Project[] = []
  /** the projects without a usable key already said, by key name */
  private readonly told = new Set<string>()

  // A project without a usable key is left out (said once a page: every console's start-up runs
  // again, with a new list, when another console connects): it would end every trial that
  // reached it, and with it every project after it in the shop.
  private shopProjects(list: readonly Theme[]): Project[] | undefined {
    const themes = toRaw(list)
    if (themes.length === 0) return undefined
    if (themes === this.themesSeen) return this.projects
    const seen = new Set<string>()
    this.projects = []
    for (const theme of themes) {
      for (const project of toRaw(theme).projectInfoArr ?? []) {
        const projectId: unknown = project?.projectId
        const name = keyName(projectId)
        if (seen.has(name)) continue
        seen.add(name)
        if (projectId !== undefined && projectId !== null && projectKey(projectId)) this.projects.push(project)
        else if (!this.told.has(name)) {
          this.told.add(name)
          console.error(DECRYPT_ERROR, `project ${String(projectId)} makes no key`)
        }
      }
    }
    this.themesSeen = themes
    this.senders.clear()
    return this.projects
  }

  /** A datagram's frame and the project that opened it; null when no project of the shop does. */
  open(themes: readonly Theme[], fromSource: string, command: readonly number[]): Decrypted | null {
    const projects = this.shopProjects(themes)
    const known = projects && this.senders.get(fromSource)
    if (known !== undefined) {
      const opened = decryptWith(command, known)
      if (opened) return opened
    }
    const opened = decryptByTrial(command, projects)
    if (opened) this.senders.set(fromSource, opened.projectId)
    return opened
  }
}
