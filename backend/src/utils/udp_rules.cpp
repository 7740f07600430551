/*
 * Works on plain values and keeps no state. One half turns listed interfaces into local addresses
 * and broadcast targets; the other turns the texts and JSON of a request into a target address and
 * datagram bytes.
 */
#include "utils/udp_rules.h"

#include <algorithm>

#include "common/text.h"

namespace korvane {

std::string ipv4Text(const Ipv4& a) {
  return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
         std::to_string(a[3]);
}

Ipv4 broadcastTarget(const Ipv4& address, int prefixLength) {
  Ipv4 target{};
  for (int i = 0; i < 4; ++i) {
    const int bits = std::clamp(prefixLength - 8 * i, 0, 8);
    const auto mask = static_cast<uint8_t>(0xFF00 >> bits);
    const auto masked = static_cast<uint8_t>(address[static_cast<size_t>(i)] & mask);
    target[static_cast<size_t>(i)] = address[static_cast<size_t>(i)] == masked ? masked : 255;
  }
  return target;
}

std::optional<Ipv4> parseIpv4(std::string_view text) {
  Ipv4 address{};
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    // Takes up to four digits, so that "1234" is seen as too long below while value cannot
    // overflow.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
    address[i] = static_cast<uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

UDPUtils addressLists(const std::vector<InterfaceAddress>& interfaces) {
  UDPUtils record;
  for (const InterfaceAddress& entry : interfaces) {
    if (entry.family != InterfaceAddress::Family::ipv4 || entry.address[0] == 127) continue;
    record.LocalIPList.push_back(entry.address);
    record.BroadcastIPList.push_back({broadcastTarget(entry.address, entry.prefixLength), kUdpPort});
  }
  return record;
}

bool remoteAddrIsLocal(const UDPUtils& record, const Ipv4& sender) {
  return std::find(record.LocalIPList.begin(), record.LocalIPList.end(), sender) != record.LocalIPList.end();
}

std::optional<UdpAddress> deviceTarget(std::string_view deviceAddr) {
  // Without a colon, find gives npos and substr keeps the whole text.
  const auto ip = parseIpv4(deviceAddr.substr(0, deviceAddr.find(':')));
  if (!ip) return std::nullopt;
  return UdpAddress{*ip, kUdpPort};
}

bool meansEveryBoard(std::string_view deviceAddr) {
  return deviceAddr.size() >= 3 && deviceAddr.starts_with("255");
}

std::string BytesTo16Hex(std::span<const uint8_t> bytes, size_t count) {
  std::string text;
  count = std::min(count, bytes.size());
  text.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    appendHexByte(text, bytes[i], true);
    text += ' ';
  }
  return text;
}

Result<std::vector<uint8_t>> commandBytes(const boost::json::value* command) {
  if (command == nullptr || !command->is_array()) {
    return Status::failure("command", "\"command\" is missing or not an array");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(command->get_array().size());
  for (const boost::json::value& element : command->get_array()) {
    if (!element.is_number()) return Status::failure("command", "\"command\" holds an element that is not a number");
    const double d = element.to_number<double>();
    // Converting a double outside the int32_t range is undefined, so it is checked first; NaN
    // fails both comparisons and gives 0. The bounds are exclusive and one past the limits because
    // truncation comes after: 2147483647.5 still fits. In range, 300.7 becomes 300 and then byte
    // 44, and -1.5 becomes -1 and then 255.
    const bool inRange = d > -2147483649.0 && d < 2147483648.0;
    const int32_t i = inRange ? static_cast<int32_t>(d) : 0;
    bytes.push_back(static_cast<uint8_t>(i & 0xFF));
  }
  return bytes;
}

}  // namespace korvane
