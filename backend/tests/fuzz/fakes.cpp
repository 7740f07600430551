// Stand-ins for what the inbound path reaches beyond this process: the console connections, the
// UDP link and the programs it starts. They record what they were given.
#include "fuzz/fakes.h"

#include "core/channel.h"
#include "core/json.h"
#include "utils/system.h"
#include "utils/udp.h"

namespace korvane {

namespace fuzz {

Recorded& recorded() {
  static Recorded r;
  return r;
}

}  // namespace fuzz

// As the channel does: each answer encoded once, as one text message.
void BroadcastAllWebsocketClient(const std::optional<boost::json::object>& sendData) {
  if (!sendData || sendData->empty()) return;
  fuzz::recorded().answers.push_back(encodeJson(*sendData));
}

std::vector<UdpAddress> actionBroadcastTargets() {
  return {UdpAddress{{10, 77, 0, 255}, kUdpPort}};
}

void sendDatagram(const UdpAddress& target, std::span<const uint8_t> bytes) {
  fuzz::recorded().datagrams.emplace_back(target.text(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::optional<UdpAddress> deviceTarget(std::string_view deviceAddr) {
  if (deviceAddr.empty()) return std::nullopt;
  return UdpAddress{{10, 77, 0, 11}, kUdpPort};
}

std::vector<std::string> runDiscardingOutput(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& a : args) line += ' ' + a;
  fuzz::recorded().programs.push_back(line);
  return {};
}

}  // namespace korvane
