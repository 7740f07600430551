#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// AF_INET, the same number on every platform (AF_INET6 differs).
inline constexpr int kFamilyIPv4 = 2;

// An interface address with its prefix length, as the system lists it.
struct InterfaceAddress {
  std::string interfaceName;
  int family = 0;                    // the platform's AF_INET or AF_INET6
  std::array<uint8_t, 4> address{};  // network order; meaningful for AF_INET
  int prefixLength = 0;
};

// Every IPv4 and IPv6 address of every interface, whatever its state, in the system's order.
// error is set (and the list empty) when the interfaces cannot be listed.
std::vector<InterfaceAddress> listInterfaceAddresses(std::string& error);

}  // namespace korvane::platform
