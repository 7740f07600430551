#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bounded_queue.h"
#include "platform/sockets.h"
#include "utils/udp_rules.h"

namespace korvane {

constexpr uint16_t kUdpPort = 8701;

struct UdpAddress {
  Ipv4 ip{};
  uint16_t port = 0;
  std::string text() const { return ipv4Text(ip) + ':' + std::to_string(port); }
};

// One received datagram on its way from the receive task to the forwarding loop.
struct UDP_RecvData {
  int Rlen = 0;
  UdpAddress RemoteAddr;
  std::vector<uint8_t> Data;
};

// Broadcast targets and this computer's addresses, in the order the interfaces list them.
struct UDPUtils {
  std::vector<UdpAddress> BroadcastIPList;
  std::vector<Ipv4> LocalIPList;
};

// Opens the socket on 0.0.0.0:8701 (the process exits with -1 when it cannot), starts the receive
// task and runs the forwarding loop for the life of the process.
void InitUDPConn();

void UdpServerRecv(const UDPUtils& record, platform::NativeSocket socket, BoundedQueue<UDP_RecvData>& queue);
bool remoteAddrIsLocal(const UDPUtils& record, const Ipv4& sender);

// Fills both lists of the record by the address rule, from the system's interfaces or the given ones.
void InitBroadcastIP(UDPUtils& record);
void InitBroadcastIP(UDPUtils& record, const std::vector<InterfaceAddress>& interfaces);
const std::vector<UdpAddress>& GetBroadcastIP(UDPUtils& record);

// The actions' record, computed on first use under its lock: the broadcast targets.
std::vector<UdpAddress> actionBroadcastTargets();

// One datagram from the link's socket; failures are silent.
void sendDatagram(const UdpAddress& target, std::span<const uint8_t> bytes);

// The board of a "deviceAddr" text: the address before the first colon, at port 8701.
std::optional<UdpAddress> deviceTarget(std::string_view deviceAddr);

}  // namespace korvane
