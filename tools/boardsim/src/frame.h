#pragma once
// Board frames: 0x7E 0xE7, length, type, identifier, body, CRC-16/MODBUS (low byte first).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

namespace type {
inline constexpr std::uint16_t kAck = 0x0001;
inline constexpr std::uint16_t kStage = 0x0003;
inline constexpr std::uint16_t kHeartbeat = 0x0004;
inline constexpr std::uint16_t kData = 0x0006;         // request from the console, answer from a board
inline constexpr std::uint16_t kUnitCommand = 0x0008;  // relay or audio
inline constexpr std::uint16_t kUnitState = 0x0009;
inline constexpr std::uint16_t kReinit = 0x000A;
inline constexpr std::uint16_t kDiscoveryAnswer = 0xFF02;
inline constexpr std::uint16_t kDiscovery = 0xFF04;
}  // namespace type

inline constexpr std::size_t kMinFrameSize = 12;
inline constexpr std::uint8_t kStageKind = 0x04;    // data answer kind: stage of a game
inline constexpr std::uint8_t kAudioPlaying = 162;  // audio status byte the console shows as playing

std::uint16_t crc16(ByteView bytes);

// Header, length field and CRC; the type is not looked at.
bool isFrame(ByteView bytes);

Bytes makeFrame(std::uint16_t messageType, std::uint32_t messageId, ByteView body);

// Accessors for a run that passed isFrame.
std::uint16_t frameType(ByteView frame);
std::uint32_t frameId(ByteView frame);
ByteView frameBody(ByteView frame);

Bytes makeAck(ByteView received);
Bytes makeDiscoveryAnswer(std::uint32_t messageId, std::uint32_t coreId, std::string_view projectId);
Bytes makeDataAnswer(std::uint32_t messageId, std::uint32_t entryId, std::uint8_t stage);
Bytes makeRelayState(std::uint32_t messageId, std::uint8_t boardAddr, ByteView portStates);
Bytes makeAudioState(std::uint32_t messageId, std::uint8_t boardAddr, std::uint8_t status,
                     std::uint8_t folder, std::uint8_t file);

struct StageCommand {
  std::uint32_t entryId;
  std::uint8_t stage;
};
std::optional<StageCommand> parseStageCommand(ByteView frame);

// Relay and audio commands share one shape: board id, unit address, L data bytes, K indices.
struct UnitCommand {
  std::uint32_t coreId;
  std::uint8_t boardAddr;
  Bytes data;
  Bytes storageIndices;
};
std::optional<UnitCommand> parseUnitCommand(ByteView frame);

// One short line for logs: kind, identifier and the bytes in hex.
std::string describe(ByteView frame);

// "7E E7 ..." or "7ee7..."; throws std::invalid_argument on anything else.
Bytes fromHex(std::string_view text);
std::string toHex(ByteView bytes);

}  // namespace boardsim
