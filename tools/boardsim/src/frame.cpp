/*
 * Builds, checks and reads the boards' binary frames: two start bytes, a 16-bit length, a 16-bit
 * type, a 32-bit message id, a body and a CRC-16. The message makers only assemble bodies, and
 * makeFrame wraps them. The field readers index fixed offsets, so a received frame has to pass
 * isFrame first; the command parsers then check the body's length themselves. Numbers go high byte
 * first, except the CRC, which goes low byte first.
 */
#include "frame.h"

#include <stdexcept>

namespace boardsim {
namespace {

void putU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void putU32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// All four bytes must lie inside the view. Each is widened to unsigned before the shift, since a
// byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t readU32(ByteView bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Works low bit first with 0xA001, the mirrored form of polynomial 0x8005, starting from 0xFFFF,
// as Modbus does. Empty input returns 0xFFFF.
std::uint16_t crc16(ByteView bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

bool isFrame(ByteView bytes) {
  const std::size_t n = bytes.size();
  // Has to come first: the later checks index the bytes and subtract from n.
  if (n < kMinFrameSize || n - 4 > 0xFFFF) return false;
  if (bytes[0] != 0x7E || bytes[1] != 0xE7) return false;
  if ((std::size_t{bytes[2]} << 8 | bytes[3]) != n - 4) return false;
  const std::uint16_t crc = crc16(bytes.first(n - 2));
  return bytes[n - 2] == (crc & 0xFF) && bytes[n - 1] == crc >> 8;
}

Bytes makeFrame(std::uint16_t messageType, std::uint32_t messageId, ByteView body) {
  Bytes frame{0x7E, 0xE7};
  // The length counts what follows it: type 2, id 4, the body and CRC 2. An empty body gives 8 and
  // a frame of 12 bytes; a body above 65527 bytes does not fit the field.
  putU16(frame, static_cast<std::uint16_t>(body.size() + 8));
  putU16(frame, messageType);
  putU32(frame, messageId);
  frame.insert(frame.end(), body.begin(), body.end());
  // Covers the start bytes and the length too, so it is taken once all the rest is in place.
  const std::uint16_t crc = crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

std::uint16_t frameType(ByteView frame) {
  return static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
}

std::uint32_t frameId(ByteView frame) {
  return readU32(frame, 6);
}

ByteView frameBody(ByteView frame) {
  return frame.subspan(10, frame.size() - kMinFrameSize);
}

Bytes makeAck(ByteView received) {
  return makeFrame(type::kAck, frameId(received), {});
}

Bytes makeDiscoveryAnswer(std::uint32_t messageId, std::uint32_t coreId, std::string_view projectId) {
  Bytes body;
  putU32(body, coreId);
  body.insert(body.end(), projectId.begin(), projectId.end());
  return makeFrame(type::kDiscoveryAnswer, messageId, body);
}

Bytes makeDataAnswer(std::uint32_t messageId, std::uint32_t entryId, std::uint8_t stage) {
  Bytes body;
  putU32(body, entryId);
  body.push_back(0);  // unit address: games have none
  body.push_back(kStageKind);
  body.push_back(stage);
  return makeFrame(type::kData, messageId, body);
}

Bytes makeRelayState(std::uint32_t messageId, std::uint8_t boardAddr, ByteView portStates) {
  Bytes body{boardAddr};
  body.insert(body.end(), portStates.begin(), portStates.end());
  return makeFrame(type::kUnitState, messageId, body);
}

Bytes makeAudioState(std::uint32_t messageId, std::uint8_t boardAddr, std::uint8_t status,
                     std::uint8_t folder, std::uint8_t file) {
  const Bytes body{boardAddr, status, folder, file};
  return makeFrame(type::kUnitState, messageId, body);
}

std::optional<StageCommand> parseStageCommand(ByteView frame) {
  const ByteView body = frameBody(frame);
  // Bytes after the fifth are ignored.
  if (body.size() < 5) return std::nullopt;
  return StageCommand{readU32(body, 0), body[4]};
}

std::optional<UnitCommand> parseUnitCommand(ByteView frame) {
  const ByteView body = frameBody(frame);
  // The body is core id 4, board address 1, data length 1, data, index count 1, indices. For
  // example 00 00 00 07 05 02 03 01 00 gives core 7, address 5, data 03 01 and no indices. Each
  // length byte is known to be present before it is read.
  if (body.size() < 6) return std::nullopt;
  const std::size_t dataLength = body[5];
  if (body.size() < 6 + dataLength + 1) return std::nullopt;
  const std::size_t indexCount = body[6 + dataLength];
  if (body.size() < 7 + dataLength + indexCount) return std::nullopt;
  const auto data = body.subspan(6, dataLength);
  const auto indices = body.subspan(7 + dataLength, indexCount);
  return UnitCommand{readU32(body, 0), body[4], Bytes(data.begin(), data.end()),
                     Bytes(indices.begin(), indices.end())};
}

std::string describe(ByteView frame) {
  std::string kind;
  switch (frameType(frame)) {
    case type::kAck: kind = "ack"; break;
    case type::kStage: kind = "stage"; break;
    case type::kHeartbeat: kind = "heartbeat"; break;
    // Request and answer share one type; an empty body marks the request.
    case type::kData: kind = frame.size() == kMinFrameSize ? "data-request" : "data-answer"; break;
    case type::kUnitCommand: kind = "unit-command"; break;
    case type::kUnitState: kind = "unit-state"; break;
    case type::kReinit: kind = "reinit"; break;
    case type::kDiscoveryAnswer: kind = "discovery-answer"; break;
    case type::kDiscovery: kind = "discovery"; break;
    default: kind = "type-" + std::to_string(frameType(frame)); break;
  }
  return kind + " #" + std::to_string(frameId(frame)) + " [" + toHex(frame) + "]";
}

Bytes fromHex(std::string_view text) {
  Bytes out;
  // Holds the first digit of a pair, or -1 between pairs. Spaces are skipped even inside a pair,
  // so "7 E" reads as 7E, and the output of toHex reads back.
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int digit = hexDigit(c);
    if (digit < 0) throw std::invalid_argument("not a hex digit in \"" + std::string(text) + "\"");
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + std::string(text) + "\"");
  return out;
}

std::string toHex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace boardsim
