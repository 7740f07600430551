// A plain Node bridge, as a shop's integrator would write one: WebSocket clients on 31001 "/ws",
// boards on UDP 8701; every datagram goes to every client as the same forwardData envelope, every
// forwardData from a client goes out as one datagram, and each message is logged through a write
// stream. The benchmark runs it beside the backend. Usage: node bridge.mjs <log file>
import dgram from 'node:dgram'
import fs from 'node:fs'
import { WebSocketServer } from 'ws'

const log = fs.createWriteStream(process.argv[2] ?? 'peer.log', { flags: 'a' })
const pad = (n) => String(n).padStart(2, '0')
function line(prefix, message) {
  const d = new Date()
  const stamp = `${d.getFullYear()}/${pad(d.getMonth() + 1)}/${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  log.write(`${prefix}${stamp} ${message}${message.endsWith('\n') ? '' : '\n'}`)
}
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0') + ' ').join('')

const udp = dgram.createSocket('udp4')
const wss = new WebSocketServer({ host: '127.0.0.1', port: 31001, path: '/ws', perMessageDeflate: false })

udp.on('message', (data, rinfo) => {
  line('udp: ', `从 [${rinfo.address}:${rinfo.port}] 接收到长度为 [${data.length}] 的数据: [${hex(data)}]\n`)
  const text = JSON.stringify({
    invokeMethod: 'forwardData',
    value: { command: Array.from(data), fromSource: `${rinfo.address}:${rinfo.port}` },
  })
  for (const client of wss.clients) {
    line('webSocket: ', `发送给客户端：[${text}]\n`)
    client.send(text)
  }
})

wss.on('connection', (ws) => {
  ws.on('message', (raw) => {
    const text = raw.toString()
    line('webSocket: ', `接收到消息: [${text}]`)
    let envelope
    try {
      envelope = JSON.parse(text)
    } catch {
      return
    }
    if (envelope?.invokeMethod !== 'forwardData') return
    const { command, deviceAddr } = envelope.value ?? {}
    if (!Array.isArray(command) || typeof deviceAddr !== 'string') return
    const bytes = Buffer.from(command)
    udp.send(bytes, 8701, deviceAddr.split(':')[0])
    line('websocket: ', `转发命令 [${hex(bytes)}]\n`)
  })
})

udp.bind(8701, '0.0.0.0', () => {
  udp.setBroadcast(true)
  line('udp: ', 'UDP监听器启动成功')
})
process.on('SIGTERM', () => log.end(() => process.exit(0)))
