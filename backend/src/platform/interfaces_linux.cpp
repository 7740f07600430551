/*
 * Walks the linked list from getifaddrs and copies its IPv4 and IPv6 entries into a vector, so
 * nothing in the result points into the list once it is freed. IPv6 entries carry only name and
 * family.
 */
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/interfaces.h"

namespace korvane::platform {

namespace {

int prefixLengthOf(const sockaddr* netmask) {
  if (netmask == nullptr || netmask->sa_family != AF_INET) return 0;
  const auto* mask = reinterpret_cast<const sockaddr_in*>(netmask);
  return std::popcount(ntohl(mask->sin_addr.s_addr));
}

}  // namespace

Result<std::vector<InterfaceAddress>> listInterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return failed("getifaddrs", "", errnoText(errno));
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    // getifaddrs may list an interface without an address, so this test must precede the read of
    // sa_family.
    if (ifa->ifa_addr == nullptr) continue;
    const int family = ifa->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    InterfaceAddress entry;
    entry.interfaceName = ifa->ifa_name;
    if (family == AF_INET) {
      std::memcpy(entry.address.data(), &reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr, 4);
      entry.prefixLength = prefixLengthOf(ifa->ifa_netmask);
    } else {
      entry.family = InterfaceAddress::Family::ipv6;
    }
    found.push_back(entry);
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace korvane::platform
