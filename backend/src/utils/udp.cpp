#include "utils/udp.h"

#include <algorithm>
#include <atomic>
#include <boost/json/object.hpp>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "core/channel.h"

namespace korvane {

namespace {

constexpr size_t kReceiveBuffer = 2048;
constexpr size_t kQueueCapacity = 100;

// The link's one socket, shared by the receive task and the actions; set once it is open.
std::atomic<bool> linkOpen{false};
platform::NativeSocket linkSocket{};

std::mutex actionsMutex;  // guards actionsRecord
UDPUtils actionsRecord;

std::vector<InterfaceAddress> listInterfaceAddresses() {
  std::string error;
  std::vector<InterfaceAddress> found = platform::listInterfaceAddresses(error);
  if (!error.empty()) Error("net: ", "get net interfaces has error: [%w]", error);
  return found;
}

boost::json::object forwardDataEnvelope(const UDP_RecvData& datagram) {
  boost::json::array command;
  command.reserve(datagram.Data.size());
  for (const uint8_t b : datagram.Data) command.push_back(b);
  return {{"invokeMethod", "forwardData"},
          {"value",
           boost::json::object{{"command", std::move(command)}, {"fromSource", datagram.RemoteAddr.text()}}}};
}

}  // namespace

void InitBroadcastIP(UDPUtils& record, const std::vector<InterfaceAddress>& interfaces) {
  for (const InterfaceAddress& entry : interfaces) {
    if (entry.family != platform::kFamilyIPv4 || entry.address[0] == 127) continue;
    record.LocalIPList.push_back(entry.address);
    record.BroadcastIPList.push_back({broadcastTarget(entry.address, entry.prefixLength), kUdpPort});
  }
  std::vector<std::string> targets;
  for (const UdpAddress& a : record.BroadcastIPList) targets.push_back(a.text());
  std::vector<std::string> locals;
  for (const Ipv4& a : record.LocalIPList) locals.push_back(ipv4Text(a));
  Info("IP: ", "The broadcast list was [%s] ", {targets});
  Info("IP: ", "The local IP list was [%s] ", {locals});
}

void InitBroadcastIP(UDPUtils& record) {
  InitBroadcastIP(record, listInterfaceAddresses());
}

const std::vector<UdpAddress>& GetBroadcastIP(UDPUtils& record) {
  if (record.BroadcastIPList.empty()) InitBroadcastIP(record);
  return record.BroadcastIPList;
}

std::vector<UdpAddress> actionBroadcastTargets() {
  std::lock_guard lock(actionsMutex);
  return GetBroadcastIP(actionsRecord);
}

bool remoteAddrIsLocal(const UDPUtils& record, const Ipv4& sender) {
  return std::find(record.LocalIPList.begin(), record.LocalIPList.end(), sender) != record.LocalIPList.end();
}

void sendDatagram(const UdpAddress& target, std::span<const uint8_t> bytes) {
  if (!linkOpen.load()) return;
  platform::sendDatagramTo(linkSocket, target.ip, target.port, bytes);
}

std::optional<UdpAddress> deviceTarget(std::string_view deviceAddr) {
  const std::string host(deviceAddr.substr(0, deviceAddr.find(':')));
  UdpAddress target;
  if (!platform::parseIpv4(host, target.ip)) return std::nullopt;
  target.port = kUdpPort;
  return target;
}

void UdpServerRecv(const UDPUtils& record, platform::NativeSocket socket, BoundedQueue<UDP_RecvData>& queue) {
  std::array<uint8_t, kReceiveBuffer> buffer{};
  for (;;) {
    platform::DatagramSender from;
    std::string error;
    // An oversized datagram is an error here, never handed on in part.
    const std::ptrdiff_t n = platform::receiveDatagram(socket, buffer, from, error);
    if (n < 0) {
      Error("udp: ", "读取UDP数据失败: [%w]", error);
      continue;
    }
    UDP_RecvData datagram;
    datagram.RemoteAddr = {from.ip, from.port};
    if (remoteAddrIsLocal(record, datagram.RemoteAddr.ip)) continue;
    datagram.Rlen = static_cast<int>(n);
    datagram.Data.assign(buffer.begin(), buffer.begin() + n);
    Info("udp: ", "从 [%s:%d] 接收到长度为 [%d] 的数据: [%s]\n",
         {ipv4Text(datagram.RemoteAddr.ip), datagram.RemoteAddr.port, datagram.Rlen,
          BytesTo16Hex(datagram.Data, datagram.Data.size())});
    queue.push(std::move(datagram));
  }
}

void InitUDPConn() {
  platform::NativeSocket socket{};
  std::string error;
  if (!platform::openDatagramSocket(kUdpPort, socket, error)) {
    Error("udp: ", "UDP监听失败: [%w]", error);
    std::_Exit(-1);
  }
  linkSocket = socket;
  linkOpen.store(true);
  Info("udp: ", "UDP监听器启动成功");

  BoundedQueue<UDP_RecvData> queue(kQueueCapacity);
  UDPUtils record;
  InitBroadcastIP(record);
  std::thread(UdpServerRecv, std::cref(record), socket, std::ref(queue)).detach();

  while (auto datagram = queue.pop()) {
    if (datagram->Rlen < 1) continue;
    BroadcastAllWebsocketClient(forwardDataEnvelope(*datagram));
  }
}

}  // namespace korvane
