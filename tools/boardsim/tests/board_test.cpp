// What one board answers to each kind of frame, bodies written out by hand.

#include <gtest/gtest.h>

#include <cstdio>

#include "board.h"

namespace boardsim {
namespace {

// Board 258 is 0x00000102 in frame bodies, and game 12345 is 0x00003039. The relay unit at address
// 1 has four ports, all off, and the audio unit sits at address 2; the expected bodies below
// follow from these values.
BoardConfig sample() {
  return {258, "1001", "127.0.0.2", {{12345, 3}, {7, 0}}, {{1, Bytes(4, 0)}}, {{2}}};
}

// "ack #id" for acknowledgements, else "TTTT:body" in hex.
std::vector<std::string> summary(const std::vector<Bytes>& frames) {
  std::vector<std::string> out;
  for (const Bytes& frame : frames) {
    EXPECT_TRUE(isFrame(frame));
    std::array<char, 8> typeText{};
    std::snprintf(typeText.data(), typeText.size(), "%04X", frameType(frame));
    out.push_back(frameType(frame) == type::kAck
                      ? "ack #" + std::to_string(frameId(frame))
                      : std::string(typeText.data()) + ":" + toHex(frameBody(frame)));
  }
  return out;
}

// Traces for two commands. In "00000102 01 02 03FF 02 FF02" the two data bytes 03 FF switch port 3
// on, so the answer carries address 01 and then 00 00 FF 00. In the audio command the data starts
// with folder 01 and file 04, and the answer puts the status A2, which is 162 or kAudioPlaying, in
// front of them.
TEST(BoardsimBoard, AnswersEachKindOfFrame) {
  const struct {
    const char* name;
    std::uint16_t type;
    const char* body;
    std::vector<std::string> expected;
    bool acknowledging = true;
    bool silent = false;
  } cases[] = {
      {"heartbeat", type::kHeartbeat, "", {"ack #5"}},
      {"discovery", type::kDiscovery, "", {"ack #5", "FF02:00 00 01 02 31 30 30 31"}},
      {"data request",
       type::kData,
       "",
       {"ack #5", "0006:00 00 30 39 00 04 03", "0006:00 00 00 07 00 04 00", "0009:01 00 00 00 00",
        "0009:02 00 00 00"}},
      {"stage", type::kStage, "00003039 64", {"ack #5", "0006:00 00 30 39 00 04 64"}},
      {"stage of an unknown game", type::kStage, "00000063 64", {"ack #5"}},
      {"relay port 3 on",
       type::kUnitCommand,
       "00000102 01 02 03FF 02 FF02",
       {"ack #5", "0009:01 00 00 FF 00"}},
      {"relay port beyond the unit", type::kUnitCommand, "00000102 01 02 05FF 02 FF04", {"ack #5"}},
      {"relay of another board", type::kUnitCommand, "00000103 01 02 03FF 02 FF02", {"ack #5"}},
      {"relay command cut short", type::kUnitCommand, "00000102 01 02 03", {"ack #5"}},
      {"audio folder 1 file 4",
       type::kUnitCommand,
       "00000102 02 05 0104015050 05 0001020304",
       {"ack #5", "0009:02 A2 01 04"}},
      {"acknowledgement", type::kAck, "", {}},
      {"unknown type", 0x0042, "", {"ack #5"}},
      {"relay while not acknowledging",
       type::kUnitCommand,
       "00000102 01 02 01FF 02 FF00",
       {"0009:01 FF 00 00 00"},
       false},
      {"discovery while silent", type::kDiscovery, "", {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each case keeps a relay or stage set by one case out of the next one's
    // answers.
    Board board(sample());
    board.acknowledging = c.acknowledging;
    board.silent = c.silent;
    EXPECT_EQ(summary(board.receive(makeFrame(c.type, 5, fromHex(c.body)))), c.expected);
  }
}

// Port 2 and the stage of game 7 are set by separate means, a frame and a direct call. The later
// data request must report both, as FF in the second port and as stage 09, with the untouched game
// still at 3.
TEST(BoardsimBoard, StateOutlivesTheFrameThatSetIt) {
  Board board(sample());
  board.receive(makeFrame(type::kUnitCommand, 1, fromHex("00000102 01 02 02FF 02 FF01")));
  ASSERT_TRUE(board.changeStage(7, 9));
  EXPECT_EQ(summary(board.receive(makeFrame(type::kData, 2, {}))),
            (std::vector<std::string>{"ack #2", "0006:00 00 30 39 00 04 03", "0006:00 00 00 07 00 04 09",
                                      "0009:01 00 FF 00 00", "0009:02 00 00 00"}));
  EXPECT_FALSE(board.changeStage(99, 1));
}

TEST(BoardsimBoard, OwnFramesTakeNewIdentifiers) {
  Board board(sample());
  const Bytes first = board.reinit();
  const Bytes second = board.reinit();
  EXPECT_EQ(frameType(first), type::kReinit);
  // An empty body leaves 2 header, 2 length, 2 type, 4 identifier and 2 CRC bytes, which makes 12.
  EXPECT_EQ(first.size(), kMinFrameSize);
  EXPECT_NE(frameId(first), frameId(second));
}

}  // namespace
}  // namespace boardsim
