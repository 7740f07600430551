#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace korvane::platform {

// An interface address with its prefix length, as the system lists it.
struct InterfaceAddress {
  enum class Family { ipv4, ipv6 };
  std::string interfaceName;
  Family family = Family::ipv4;
  std::array<uint8_t, 4> address{};  // network order; meaningful for ipv4
  int prefixLength = 0;              // meaningful for ipv4
};

// Every IPv4 and IPv6 address of every interface, whatever its state, in the system's order.
Result<std::vector<InterfaceAddress>> listInterfaceAddresses();

}  // namespace korvane::platform
