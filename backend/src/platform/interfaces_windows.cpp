/*
 * Fetches the adapter list into one buffer, then walks adapters and their unicast addresses,
 * copying each IPv4 or IPv6 one into the result. IPv6 entries carry only name and family.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>

#include <cstring>
#include <memory>

#include "platform/failure.h"
#include "platform/interfaces.h"
#include "platform/windows_text.h"

namespace korvane::platform {

Result<std::vector<InterfaceAddress>> listInterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // In and out: the call reads the buffer's size here and, on overflow, writes back the size it
  // needs, which the next attempt allocates.
  ULONG size = 16 * 1024;
  // The adapter structures and the strings and addresses they point to lie in this buffer, so it
  // must outlive the walk below.
  std::unique_ptr<char[]> buffer;
  // Starts as overflow so that the loop makes its first attempt.
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the two calls: retry a few times with the size asked for.
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.reset(new char[size]);
    status = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  // No addresses at all is an empty list, not a failure.
  if (status == ERROR_NO_DATA) return found;
  if (status != ERROR_SUCCESS) return failed("GetAdaptersAddresses", "", windowsErrorText(status));
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) continue;
      InterfaceAddress entry;
      entry.interfaceName = narrow(adapter->FriendlyName != nullptr ? adapter->FriendlyName : L"");
      if (address->sa_family == AF_INET) {
        std::memcpy(entry.address.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        entry.prefixLength = unicast->OnLinkPrefixLength;
      } else {
        entry.family = InterfaceAddress::Family::ipv6;
      }
      found.push_back(entry);
    }
  }
  return found;
}

}  // namespace korvane::platform
