// The console's own images (src/assets/img), by the names the screens use.

const files = import.meta.glob<string>('../assets/img/*.svg', { eager: true, query: '?url', import: 'default' })

const byName: Record<string, string> = {}
for (const [path, url] of Object.entries(files)) {
  byName[path.slice(path.lastIndexOf('/') + 1, -'.svg'.length)] = url
}

/** The address of an image by name (`btn_0`, `sys_5`, ...). */
export function img(name: string): string {
  const url = byName[name]
  if (url === undefined) throw new Error(`no image ${name}`)
  return url
}

/** A CSS background of an image by name. */
export function bg(name: string): string {
  return `url("${img(name)}")`
}
