/*
 * Turns one received frame into the frames a simulated board sends back, and keeps the unit states
 * those answers report. Commands first change the stored configuration, which doubles as the
 * board's live state, and the answer is then built from it, so a later data request sees the same
 * values. Answers take a fresh id from one counter, while an acknowledgement reuses the id of the
 * frame it confirms.
 */
#include "board.h"

#include <algorithm>

namespace boardsim {

std::vector<Bytes> Board::receive(ByteView frame) {
  std::vector<Bytes> out;
  if (silent) return out;
  const std::uint16_t kind = frameType(frame);
  // Acknowledging an acknowledgement would let two peers answer each other without end.
  if (kind == type::kAck) return out;
  if (acknowledging) out.push_back(makeAck(frame));

  switch (kind) {
    case type::kDiscovery:
      out.push_back(makeDiscoveryAnswer(nextId(), config_.coreId, config_.projectId));
      break;
    case type::kData:
      for (Bytes& answer : allData()) out.push_back(std::move(answer));
      break;
    case type::kStage:
      // A command that is too short or names an unknown game gets the acknowledgement alone.
      if (auto command = parseStageCommand(frame)) {
        if (auto answer = changeStage(command->entryId, command->stage)) out.push_back(std::move(*answer));
      }
      break;
    case type::kUnitCommand:
      if (auto report = applyUnitCommand(frame)) out.push_back(std::move(*report));
      break;
    default: break;  // heartbeats and unknown kinds only want the acknowledgement
  }
  return out;
}

std::optional<Bytes> Board::changeStage(std::uint32_t gameId, std::uint8_t stage) {
  auto game = std::ranges::find(config_.games, gameId, &Game::id);
  if (game == config_.games.end()) return std::nullopt;
  game->stage = stage;
  return makeDataAnswer(nextId(), game->id, game->stage);
}

std::vector<Bytes> Board::allData() {
  std::vector<Bytes> out;
  for (const Game& game : config_.games) out.push_back(makeDataAnswer(nextId(), game.id, game.stage));
  for (const RelayUnit& relay : config_.relays)
    out.push_back(makeRelayState(nextId(), relay.boardAddr, relay.ports));
  for (const AudioUnit& unit : config_.audio) {
    out.push_back(makeAudioState(nextId(), unit.boardAddr, unit.status, unit.folder, unit.file));
  }
  return out;
}

// A relay command carries (port, state), an audio command (folder, file, count, left, right).
// Anything addressed elsewhere or shaped otherwise is left alone; it was acknowledged already.
std::optional<Bytes> Board::applyUnitCommand(ByteView frame) {
  const auto command = parseUnitCommand(frame);
  if (!command || command->coreId != config_.coreId) return std::nullopt;

  auto relay = std::ranges::find(config_.relays, command->boardAddr, &RelayUnit::boardAddr);
  if (relay != config_.relays.end() && command->data.size() == 2) {
    const std::size_t port = command->data[0];
    // Ports count from 1 on the wire: port 3 is ports[2], and port 0 or one past the last changes
    // nothing.
    if (port < 1 || port > relay->ports.size()) return std::nullopt;
    relay->ports[port - 1] = command->data[1];
    return makeRelayState(nextId(), relay->boardAddr, relay->ports);
  }

  auto unit = std::ranges::find(config_.audio, command->boardAddr, &AudioUnit::boardAddr);
  // All five bytes must be present, but only folder and file are stored.
  if (unit != config_.audio.end() && command->data.size() == 5) {
    unit->status = kAudioPlaying;
    unit->folder = command->data[0];
    unit->file = command->data[1];
    return makeAudioState(nextId(), unit->boardAddr, unit->status, unit->folder, unit->file);
  }
  return std::nullopt;
}

}  // namespace boardsim
