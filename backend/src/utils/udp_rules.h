#pragma once

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/interfaces.h"

namespace korvane {

// IPv4 addresses as four octets in network order.
using Ipv4 = std::array<uint8_t, 4>;

std::string ipv4Text(const Ipv4& address);

// An interface address with its prefix length, as the system lists it.
using platform::InterfaceAddress;

// The boards' broadcast target of an interface address: an octet the mask covers stays, an octet
// in which the address has host bits becomes 255 (not the bitwise broadcast address).
Ipv4 broadcastTarget(const Ipv4& address, int prefixLength);

// "7E E7 01 ": two upper-case hex digits and a blank per byte.
std::string BytesTo16Hex(std::span<const uint8_t> bytes, size_t count);

// The datagram of a "command": an array of numbers, each truncated toward zero to a signed 32-bit
// integer whose low 8 bits are the byte (0 outside that range). Absent when "command" is absent or
// not an array of numbers; error then says why.
std::optional<std::vector<uint8_t>> commandBytes(const boost::json::value* command, std::string& error);

}  // namespace korvane
