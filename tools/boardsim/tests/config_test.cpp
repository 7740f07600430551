/*
 * Feeds JSON text to parseConfig, once with a full configuration whose resulting boards are
 * compared member by member, and once with a row of faulty ones. Each faulty text has to be
 * refused with a message that holds the path of the offending member, such as
 * boards[0].relays[0].ports.
 */
#include <gtest/gtest.h>

#include "config.h"

namespace boardsim {
namespace {

TEST(BoardsimConfig, ReadsEveryKindOfUnit) {
  const auto boards = parseConfig(R"({"boards": [
    {"coreId": -1, "projectId": 1001, "address": "10.77.0.11",
     "games": [{"id": 12345, "stage": 7}, {"id": 6}], "relays": [{"boardAddr": 1, "ports": 3}],
     "audio": [{"boardAddr": 2}]},
    {"coreId": 259, "projectId": "2002", "address": "10.77.0.12"}]})");
  ASSERT_EQ(boards.size(), 2u);
  const BoardConfig& first = boards[0];
  // A signed -1 keeps its 32 bits and becomes 0xFFFFFFFF, while the numeric projectId 1001 turns
  // into text.
  EXPECT_EQ(first.coreId, 0xFFFFFFFFu);
  EXPECT_EQ(first.projectId, "1001");
  EXPECT_EQ(first.games.size(), 2u);
  EXPECT_EQ(first.games[0].stage, 7);
  // The second game gives no stage, so it starts at 0.
  EXPECT_EQ(first.games[1].stage, 0);
  ASSERT_EQ(first.relays.size(), 1u);
  EXPECT_EQ(first.relays[0].ports, Bytes(3, 0));
  ASSERT_EQ(first.audio.size(), 1u);
  EXPECT_EQ(first.audio[0].boardAddr, 2);
  EXPECT_TRUE(boards[1].games.empty());
}

TEST(BoardsimConfig, RefusalsNameTheMember) {
  // The members text starts with its own comma, because it is placed right behind the address.
  const auto board = [](std::string members) {
    return R"({"boards": [{"coreId": 1, "projectId": "1", "address": "127.0.0.5")" + members + "}]}";
  };
  // Relay and audio units share one range of addresses within a board, so address 1 in both lists
  // counts as used twice. Stage 256 is one more than a byte holds.
  const struct {
    std::string json;
    std::string names;
  } cases[] = {
      {"[]", "configuration: must be an object"},
      {R"({"boards": []})", "boards: must list at least one board"},
      {R"({"boards": [{"projectId": "1", "address": "127.0.0.5"}]})", "boards[0].coreId: missing"},
      {board(R"(, "relay": [])"), "boards[0].relay: unknown member"},
      {R"({"boards": [{"coreId": 1, "projectId": "1a", "address": "127.0.0.5"}]})", "boards[0].projectId"},
      {R"({"boards": [{"coreId": 1, "projectId": "12345678901234567", "address": "127.0.0.5"}]})",
       "boards[0].projectId"},
      {R"({"boards": [{"coreId": 1, "projectId": "1", "address": "127.0.0"}]})", "boards[0].address"},
      {board(R"(, "relays": [{"boardAddr": 1, "ports": 0}])"), "boards[0].relays[0].ports"},
      {board(R"(, "relays": [{"boardAddr": 1, "ports": 2}], "audio": [{"boardAddr": 1}])"),
       "boards[0].audio[0].boardAddr: used twice"},
      {board(R"(, "games": [{"id": 1, "stage": 256}])"), "boards[0].games[0].stage"},
      {R"({"boards": [{"coreId": 1, "projectId": "1", "address": "127.0.0.5"},
                      {"coreId": 2, "projectId": "1", "address": "127.0.0.5"}]})",
       "boards[1].address: used by another board"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      parseConfig(c.json);
      // Reached when parseConfig returns without throwing; an exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace boardsim
