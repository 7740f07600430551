#pragma once
// One simulated board: its units and what it answers to a frame. No sockets here.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"

namespace boardsim {

struct Game {
  std::uint32_t id;
  std::uint8_t stage = 0;
};

struct RelayUnit {
  std::uint8_t boardAddr;
  Bytes ports;  // state byte per port, port 1 first
};

struct AudioUnit {
  std::uint8_t boardAddr;
  std::uint8_t status = 0;
  std::uint8_t folder = 0;
  std::uint8_t file = 0;
};

struct BoardConfig {
  std::uint32_t coreId;
  std::string projectId;
  std::string address;  // dotted IPv4
  std::vector<Game> games;
  std::vector<RelayUnit> relays;
  std::vector<AudioUnit> audio;
};

class Board {
 public:
  explicit Board(BoardConfig config) : config_(std::move(config)) {}

  const BoardConfig& config() const { return config_; }

  // Frames to send back for a received valid plaintext frame, acknowledgement first.
  std::vector<Bytes> receive(ByteView frame);

  // Frames the board sends by itself.
  Bytes reinit() { return makeFrame(type::kReinit, nextId(), {}); }
  // Nothing when the board has no such game.
  std::optional<Bytes> changeStage(std::uint32_t gameId, std::uint8_t stage);

  bool acknowledging = true;
  bool silent = false;  // hears nothing, answers nothing

 private:
  std::uint32_t nextId() { return ++lastId_; }
  std::vector<Bytes> allData();
  std::optional<Bytes> applyUnitCommand(ByteView frame);

  BoardConfig config_;
  std::uint32_t lastId_ = 0;
};

}  // namespace boardsim
