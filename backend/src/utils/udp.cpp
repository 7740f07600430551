#include "utils/udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <boost/json/object.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "common/log.h"
#include "core/channel.h"

namespace korvane {

namespace {

constexpr size_t kReceiveBuffer = 2048;
constexpr size_t kQueueCapacity = 100;

// The link's one socket, shared by the receive task and the actions; -1 until it is open.
std::atomic<int> linkSocket{-1};

std::mutex actionsMutex;  // guards actionsRecord
UDPUtils actionsRecord;

sockaddr_in toSockaddr(const UdpAddress& a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(a.port);
  std::memcpy(&sa.sin_addr, a.ip.data(), 4);
  return sa;
}

UdpAddress fromSockaddr(const sockaddr_in& sa) {
  UdpAddress a;
  std::memcpy(a.ip.data(), &sa.sin_addr, 4);
  a.port = ntohs(sa.sin_port);
  return a;
}

int prefixLengthOf(const sockaddr* netmask) {
  if (netmask == nullptr || netmask->sa_family != AF_INET) return 0;
  const auto* mask = reinterpret_cast<const sockaddr_in*>(netmask);
  return std::popcount(ntohl(mask->sin_addr.s_addr));
}

std::vector<InterfaceAddress> listInterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    Error("net: ", "get net interfaces has error: [%w]", errorText(errno));
    return found;
  }
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr) continue;
    InterfaceAddress entry;
    entry.interfaceName = ifa->ifa_name;
    entry.family = ifa->ifa_addr->sa_family;
    if (entry.family == AF_INET) {
      std::memcpy(entry.address.data(), &reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr, 4);
      entry.prefixLength = prefixLengthOf(ifa->ifa_netmask);
    }
    if (entry.family == AF_INET || entry.family == AF_INET6) found.push_back(entry);
  }
  ::freeifaddrs(list);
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
    if (entry.family != AF_INET || entry.address[0] == 127) continue;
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
  const int fd = linkSocket.load();
  if (fd < 0) return;
  const sockaddr_in sa = toSockaddr(target);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

std::optional<UdpAddress> deviceTarget(std::string_view deviceAddr) {
  const std::string host(deviceAddr.substr(0, deviceAddr.find(':')));
  UdpAddress target;
  in_addr parsed{};
  if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return std::nullopt;
  std::memcpy(target.ip.data(), &parsed, 4);
  target.port = kUdpPort;
  return target;
}

void UdpServerRecv(const UDPUtils& record, int socket, BoundedQueue<UDP_RecvData>& queue) {
  std::array<uint8_t, kReceiveBuffer> buffer{};
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC gives the datagram's real length, so that an oversized one is an error, not a part.
    const ssize_t n = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0 || static_cast<size_t>(n) > buffer.size()) {
      Error("udp: ", "读取UDP数据失败: [%w]", n < 0 ? errorText(errno) : errorText(EMSGSIZE));
      continue;
    }
    UDP_RecvData datagram;
    datagram.RemoteAddr = fromSockaddr(from);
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
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  const sockaddr_in any = toSockaddr({{0, 0, 0, 0}, kUdpPort});
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    Error("udp: ", "UDP监听失败: [%w]", errorText(errno));
    std::_Exit(-1);
  }
  linkSocket.store(fd);
  Info("udp: ", "UDP监听器启动成功");

  BoundedQueue<UDP_RecvData> queue(kQueueCapacity);
  UDPUtils record;
  InitBroadcastIP(record);
  std::thread(UdpServerRecv, std::cref(record), fd, std::ref(queue)).detach();

  while (auto datagram = queue.pop()) {
    if (datagram->Rlen < 1) continue;
    BroadcastAllWebsocketClient(forwardDataEnvelope(*datagram));
  }
}

}  // namespace korvane
