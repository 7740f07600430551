#pragma once

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "platform/status.h"

namespace korvane {

// The rules of the UDP link that need no socket: which addresses a broadcast goes to, which board
// a "deviceAddr" names, which senders are this computer, and the bytes of a "command".

constexpr uint16_t kUdpPort = 8701;

// IPv4 addresses as four octets in network order.
using Ipv4 = std::array<uint8_t, 4>;

std::string ipv4Text(const Ipv4& address);

// Dotted decimal only: four numbers 0-255 without leading zeros.
std::optional<Ipv4> parseIpv4(std::string_view text);

struct UdpAddress {
  Ipv4 ip{};
  uint16_t port = 0;
  std::string text() const { return ipv4Text(ip) + ':' + std::to_string(port); }
};

// An interface address with its prefix length, as the system lists it.
using platform::InterfaceAddress;

// Broadcast targets and this computer's addresses, in the order the interfaces list them.
struct UDPUtils {
  std::vector<UdpAddress> BroadcastIPList;
  std::vector<Ipv4> LocalIPList;
};

// The boards' broadcast target of an interface address: an octet the mask covers stays, an octet
// in which the address has host bits becomes 255 (not the bitwise broadcast address).
Ipv4 broadcastTarget(const Ipv4& address, int prefixLength);

// The address rule over listed interfaces: every IPv4 address outside 127.0.0.0/8 gives a local
// address and a broadcast target at port 8701.
UDPUtils addressLists(const std::vector<InterfaceAddress>& interfaces);

// True when sender is one of the record's local addresses (loopback never is).
bool remoteAddrIsLocal(const UDPUtils& record, const Ipv4& sender);

// The board of a "deviceAddr" text: the address before the first colon, at port 8701; a port
// after the colon is ignored. Absent when that is no IPv4 address.
std::optional<UdpAddress> deviceTarget(std::string_view deviceAddr);

// True when "deviceAddr" means every broadcast target: three characters or more, starting "255".
bool meansEveryBoard(std::string_view deviceAddr);

// "7E E7 01 ": two upper-case hex digits and a blank per byte.
std::string BytesTo16Hex(std::span<const uint8_t> bytes, size_t count);

// The datagram of a "command": an array of numbers, each truncated toward zero to a signed 32-bit
// integer whose low 8 bits are the byte (0 outside that range). A failure when "command" is absent
// or not an array of numbers; its reason is a whole sentence that names the member.
Result<std::vector<uint8_t>> commandBytes(const boost::json::value* command);

}  // namespace korvane
