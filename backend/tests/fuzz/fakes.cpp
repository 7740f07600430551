// Stand-ins for what the inbound path reaches beyond this process: the console connections, the
// UDP link and the programs it starts. They record what they were given.
#include "fuzz/fakes.h"

#include "core/json.h"
#include "platform/folder.h"
#include "utils/system.h"
#include "utils/udp.h"

namespace korvane {

namespace fuzz {

Recorded& recorded() {
  static Recorded r;
  return r;
}

}  // namespace fuzz

// The link without its socket: it records what the actions send.
UdpLink::UdpLink(boost::asio::io_context& ioc, Forward forward)
    : ioc_(ioc), forward_(std::move(forward)), Socket(ioc) {}

std::vector<UdpAddress> UdpLink::broadcastTargets() {
  return {UdpAddress{{10, 77, 0, 255}, kUdpPort}};
}

void UdpLink::send(const UdpAddress& target, std::span<const uint8_t> bytes) {
  fuzz::recorded().datagrams.emplace_back(target.text(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// This PC's interfaces as the lab's PC has them: the system is not asked.
std::vector<InterfaceAddress> listInterfaceAddresses() {
  return {{"krv-br", InterfaceAddress::Family::ipv4, {10, 77, 0, 1}, 24}};
}

// The platform's folder opener (platform/folder.h): no file browser is started.
Status platform::openFolder(const std::string& path) {
  fuzz::recorded().programs.push_back("open folder " + path);
  return {};
}

}  // namespace korvane
