// The room settings through the console channel (real sockets, the real dispatcher), the file
// they live in, and that file under kill -9. HOME is this test's own (see CMakeLists).
#include "controller/room_settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/paths.h"
#include "controller/journal.h"
#include "support/quiet_log.h"
#include "support/test_home.h"
#include "support/two_consoles.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Checks how room settings are validated, answered, shared between consoles and kept on disk. The
// channel tests send JSON envelopes through two connected consoles to the process-wide store, then
// compare the answers with the file and with what the store returns directly. The file tests open
// separate stores on a folder of their own, where constructing a store stands for a start of the
// program. For the kill test this executable runs itself again as a child that saves without end,
// and main picks that mode before GoogleTest is set up.
extern char** environ;
#endif

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that comparisons are byte for byte. A file that can't be opened gives an
// empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// n prepared hints of `length` Chinese characters each (three bytes apiece).
std::string preparedHints(size_t n, size_t length) {
  std::string list = "[";
  for (size_t i = 0; i < n; ++i) {
    // The comma goes before each entry but the first, so n = 0 gives "[]". With length 500 an
    // entry takes 1522 bytes: 1500 for the characters and 22 for the JSON around them.
    list += (i ? "," : "") + std::string(R"({"game":"3","text":")") + repeated("线", length) + "\"}";
  }
  return list + "]";
}

// The value is inserted as it stands, unquoted and unchecked, so that a test can send malformed
// settings too.
std::string saveEnvelope(const std::string& value) {
  return R"({"invokeMethod":"saveRoomSettings","value":)" + value + "}";
}

std::string readEnvelope(const std::string& value) {
  return R"({"invokeMethod":"readRoomSettings","value":)" + value + "}";
}

// A room as the file and the answers hold it when nothing was set.
const std::string kDefaultRoom =
    R"({"autoStart":false,"finalEntry":null,"gameLength":3600000,"hintBudget":3,"hintStages":{},"idleTime":600000,)"
    R"("language":"zh","preparedHints":[],"showHintCount":true,"warningTime":300000})";

// The process's store, emptied: no file, nothing held.
class RoomSettingsChannel : public test::TwoConsoles {
 protected:
  // The order matters. The path is checked before anything is deleted, and a failed ASSERT returns
  // at once and keeps the test from running. The folder goes next, then the store loads from the
  // missing file and so forgets what an earlier test saved. The consoles connect last, to a store
  // that is already empty.
  void SetUp() override {
    // The folder is emptied: never a real data directory.
    ASSERT_NE(roomSettings().path().find("room-settings-home"), std::string::npos)
        << "run through CTest, which gives the test a HOME of its own";
    std::error_code ec;
    fs::remove_all(pathFromUtf8(roomSettings().path()).parent_path(), ec);
    roomSettings().load();
    TwoConsoles::SetUp();
  }
  fs::path file() const { return pathFromUtf8(roomSettings().path()); }
};

// The rows build on each other, since they share one store and one file. After each row the file
// is read again: a stored row must appear in it, and a refused one must leave the bytes of the
// previous row.
TEST_F(RoomSettingsChannel, SavesStoreWhatIsValidAndRefuseTheRestWritingNothing) {
  const std::string room12 =
      R"({"autoStart":true,"finalEntry":"7","gameLength":2700000,"hintBudget":5,"hintStages":{"3":[4,2,4]},)"
      R"("idleTime":0,"language":"en","preparedHints":[{"game":"3","text":"看看<桌子>下面"},{"text":"Look up"}],)"
      R"("showHintCount":false,"warningTime":120000})";
  // Differs from what was sent in three ways: the stages [4,2,4] come back sorted and without the
  // duplicate, the hint sent without a game gets an empty one, and the angle brackets are written
  // as escapes.
  const std::string room12Stored =
      R"({"autoStart":true,"finalEntry":"7","gameLength":2700000,"hintBudget":5,"hintStages":{"3":[2,4]},)"
      R"("idleTime":0,"language":"en","preparedHints":[{"game":"3","text":"看看\u003c桌子\u003e下面"},)"
      R"({"game":"","text":"Look up"}],"showHintCount":false,"warningTime":120000})";
  // About 152 kB as JSON, 100 hints of 1522 bytes plus separators. Three such rooms take about 457
  // kB and fit in 512 KiB (524288 bytes), while a fourth would bring the file to about 609 kB.
  const std::string bigRoom = R"({"preparedHints":)" + preparedHints(100, 500) + "}";
  struct Row {
    std::string value;
    // Must equal the error in the answer exactly. Values of a wrong kind or form give
    // kJournalInvalid, and values beyond the bounds on hints or file size give kJournalTooLarge.
    std::string error;     // empty: stored
    // May be left empty for a stored row, as for the big rooms, and then the record is not
    // compared with a fixed text.
    std::string settings;  // the shop's record in the answer, when stored
  };
  // The first four rows change shop 5 step by step. The display network is replaced whole, like a
  // room: the fourth row sends an address alone, and enabled falls back from true to false. The
  // size rows near the end rely on the big rooms stored by the rows before them.
  const Row rows[] = {
      {R"({"shop":"5","rooms":{"12":{}}})", "",
       R"({"displayNetwork":{"address":"","enabled":false},"rooms":{"12":)" + kDefaultRoom + R"(},"shopName":""})"},
      // A room given is replaced whole; the shop's other members stay.
      {R"({"shop":"5","rooms":{"12":)" + room12 + R"(},"shopName":"密室 Nine","request":"s1"})", "",
       R"({"displayNetwork":{"address":"","enabled":false},"rooms":{"12":)" + room12Stored +
           R"(},"shopName":"密室 Nine"})"},
      {R"({"shop":"5","displayNetwork":{"enabled":true,"address":"fe80::1"}})", "",
       R"({"displayNetwork":{"address":"fe80::1","enabled":true},"rooms":{"12":)" + room12Stored +
           R"(},"shopName":"密室 Nine"})"},
      {R"({"shop":"5","displayNetwork":{"address":"10.0.0.9"}})", "",
       R"({"displayNetwork":{"address":"10.0.0.9","enabled":false},"rooms":{"12":)" + room12Stored +
           R"(},"shopName":"密室 Nine"})"},
      // Not a save: the whole value, the shop, a member unknown or of the wrong kind.
      {"[1]", kJournalInvalid, ""},
      {R"({"rooms":{"12":{}}})", kJournalInvalid, ""},
      {R"({"shop":"","rooms":{}})", kJournalInvalid, ""},
      {R"({"shop":5})", kJournalInvalid, ""},
      {R"({"shop":")" + std::string(65, '5') + R"("})", kJournalInvalid, ""},
      {R"({"shop":"5","theme":"12"})", kJournalInvalid, ""},
      {R"({"shop":"5","request":7})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":[]})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"":{}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":null}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"gameLenght":60000}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"gameLength":90000}}})", kJournalInvalid, ""},  // not whole minutes
      {R"({"shop":"5","rooms":{"12":{"gameLength":0}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"gameLength":36060000}}})", kJournalInvalid, ""},  // 601 minutes
      {R"({"shop":"5","rooms":{"12":{"gameLength":"60"}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"warningTime":-1000}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"idleTime":1500}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"hintBudget":2.5}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"hintBudget":100}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"hintStages":{"3":[256]}}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"hintStages":[[1]]}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"preparedHints":{"text":"a"}}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"preparedHints":[{"game":"3"}]}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"preparedHints":[{"text":"a","hint":1}]}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"preparedHints":[{"text":"a","game":3}]}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"finalEntry":7}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"language":"fr"}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"autoStart":1}}})", kJournalInvalid, ""},
      {R"({"shop":"5","rooms":{"12":{"showHintCount":"yes"}}})", kJournalInvalid, ""},
      {R"({"shop":"5","shopName":")" + repeated("店", 101) + R"("})", kJournalInvalid, ""},
      {R"({"shop":"5","displayNetwork":{"enabled":"true"}})", kJournalInvalid, ""},
      {R"({"shop":"5","displayNetwork":{"address":"10.0.0.256"}})", kJournalInvalid, ""},
      {R"({"shop":"5","displayNetwork":{"address":"shop.local"}})", kJournalInvalid, ""},
      {R"({"shop":"5","displayNetwork":{"address":" 10.0.0.9"}})", kJournalInvalid, ""},
      {R"({"shop":"5","displayNetwork":{"port":8080}})", kJournalInvalid, ""},
      // The bounds: 100 prepared hints of 500 characters a room, 512 KiB a file.
      {R"({"shop":"5","rooms":{"12":{"preparedHints":)" + preparedHints(101, 1) + "}}}", kJournalTooLarge, ""},
      {R"({"shop":"5","rooms":{"12":{"preparedHints":)" + preparedHints(1, 501) + "}}}", kJournalTooLarge, ""},
      {R"({"shop":"6","rooms":{"1":)" + bigRoom + "}}", "", ""},
      {R"({"shop":"6","rooms":{"2":)" + bigRoom + "}}", "", ""},
      {R"({"shop":"7","rooms":{"3":)" + bigRoom + "}}", "", ""},
      {R"({"shop":"7","rooms":{"4":)" + bigRoom + "}}", kJournalTooLarge, ""},
      {R"({"shop":"8","rooms":{"1":)" + bigRoom + R"(,"2":)" + bigRoom + "}}", kJournalTooLarge, ""},
  };
  // The file's content after the previous row, against which a refused save is compared.
  std::string before;
  for (const Row& row : rows) {
    const std::string text = ask(saveEnvelope(row.value));
    const json::object answer = json::parse(text).as_object();
    EXPECT_EQ(answer.at("invokeMethod").as_string(), "saveRoomSettings");
    const json::object& value = answer.at("value").as_object();
    const std::string stored = readText(file());
    if (row.error.empty()) {
      // Fatal, because the lines below read members that a refusal need not have. The texts are
      // shortened since a row can run to hundreds of kilobytes.
      ASSERT_TRUE(value.at("success").as_bool()) << row.value.substr(0, 200) << " -> " << text.substr(0, 300);
      if (!row.settings.empty()) {
        EXPECT_EQ(encodeJson(value.at("settings")), row.settings) << row.value;
      }
      // The file holds what the answer says, for that shop, beside the others'.
      const json::value document = json::parse(stored);
      // A save also makes its shop the current one.
      EXPECT_EQ(document.at("current").as_string(), value.at("shop").as_string());
      EXPECT_EQ(encodeJson(document.at("shops").at(value.at("shop").as_string())), encodeJson(value.at("settings")));
      EXPECT_LE(stored.size(), kRoomSettingsFileLimit);
    } else {
      EXPECT_FALSE(value.at("success").as_bool()) << row.value.substr(0, 200);
      EXPECT_EQ(value.at("error").as_string(), row.error) << row.value.substr(0, 200) << " -> " << text;
      EXPECT_FALSE(value.at("message").as_string().empty());
      EXPECT_EQ(stored, before) << row.value.substr(0, 200);
    }
    before = stored;
  }
  // The request mark comes back on a stored save and on a refused one alike, so a console can
  // match either answer to what it sent.
  EXPECT_EQ(askValue(saveEnvelope(R"({"shop":"5","request":"mine"})")).at("request").as_string(), "mine");
  EXPECT_EQ(askValue(saveEnvelope(R"({"shop":5,"request":"mine"})")).at("request").as_string(), "mine");
}

TEST_F(RoomSettingsChannel, ASaveReachesTheOtherConsoleAtOnceAndItsReadsAfterwards) {
  // Nothing stored yet for the shop: the console seeds it.
  const json::object none = askValue(readEnvelope(R"({"shop":"5","request":"r0"})"));
  EXPECT_TRUE(none.at("success").as_bool());
  EXPECT_TRUE(none.at("settings").is_null());
  EXPECT_EQ(none.at("request").as_string(), "r0");

  // Sent on the connection itself because an answer goes to both consoles. After each exchange the
  // other console's copy must be read as well, or the next read there would return this old
  // answer.
  a_->send(saveEnvelope(R"({"shop":"5","rooms":{"12":{"gameLength":1800000}},"request":"a1"})"));
  const json::value seen = json::parse(b_->read());
  EXPECT_EQ(seen.at("invokeMethod").as_string(), "saveRoomSettings");
  EXPECT_EQ(seen.at("value").at("settings").at("rooms").at("12").at("gameLength").to_number<double>(), 1800000);
  EXPECT_EQ(seen.at("value").at("request").as_string(), "a1");
  (void)a_->read();

  b_->send(readEnvelope(R"({"shop":"5"})"));
  const json::value read = json::parse(b_->read());
  (void)a_->read();
  EXPECT_EQ(encodeJson(read.at("value").at("settings")), encodeJson(seen.at("value").at("settings")));
  // Another shop's record is its own.
  EXPECT_TRUE(askValue(readEnvelope(R"({"shop":"6"})")).at("settings").is_null());

  // A read is checked as strictly as a save: a missing shop, an empty one and an unknown member
  // are refused.
  for (const char* bad : {"{}", R"({"shop":""})", R"({"shop":"5","room":"12"})"}) {
    EXPECT_EQ(askValue(readEnvelope(bad)).at("error").as_string(), kJournalInvalid) << bad;
  }
}

TEST_F(RoomSettingsChannel, TheDisplaysReadTheCurrentShopAndHearOfEverySave) {
  std::vector<std::string> heard;
  // The callback holds a reference to a local vector while the store outlives the test, so it has
  // to be removed before the function ends.
  const int id = roomSettings().observe([&](const std::string& shop, const ShopSettings& settings) {
    heard.push_back(shop + " " + settings.displayNetwork.address);
  });
  EXPECT_EQ(roomSettings().currentShop(), "");
  EXPECT_EQ(roomSettings().displayNetwork(), DisplayNetwork{});
  ask(saveEnvelope(R"({"shop":"5","rooms":{"12":{"hintBudget":4}},"displayNetwork":{"enabled":true,"address":"10.0.0.2"}})"));
  ask(readEnvelope(R"({"shop":"5"})"));  // the same shop: nothing new
  ask(readEnvelope(R"({"shop":"6"})"));  // another shop runs now
  roomSettings().unobserve(id);
  // Comes after unobserve, so this save must not show up in the list.
  ask(saveEnvelope(R"({"shop":"6"})"));
  // Two notices for four requests: the save for shop 5 and the read that switched to shop 6.
  // Reading shop 5 again changed nothing, and the last save came too late. The address after "6 "
  // is empty because that shop has no settings.
  EXPECT_EQ(heard, (std::vector<std::string>{"5 10.0.0.2", "6 "}));

  EXPECT_EQ(roomSettings().currentShop(), "6");
  // The display network follows the current shop, so it is off for shop 6 although shop 5 still
  // has its own switched on, as the last check shows.
  EXPECT_FALSE(roomSettings().displayNetwork().enabled);
  // Must hold before the optional is dereferenced below.
  ASSERT_TRUE(roomSettings().room("5", "12").has_value());
  EXPECT_EQ(roomSettings().room("5", "12")->hintBudget, 4);
  // Not part of the save, so it has the default of 300000 ms.
  EXPECT_EQ(roomSettings().room("5", "12")->warningTime, 5 * kMinuteMs);
  EXPECT_FALSE(roomSettings().room("5", "13").has_value());
  EXPECT_TRUE(roomSettings().shop("5")->displayNetwork.enabled);
}

// A save that can't reach the disk must not change what the store holds either, or reads would
// give settings that vanish at the next start.
TEST_F(RoomSettingsChannel, ADiskThatRefusesKeepsWhatWasStored) {
  ask(saveEnvelope(R"({"shop":"5","rooms":{"12":{"hintBudget":4}}})"));
  const std::string stored = readText(file());
  // The file's place taken by a folder: the replace fails.
  fs::remove(file());
  // The entry inside makes the folder non-empty, so a file can't be moved into its place.
  fs::create_directories(file() / "x");
  {
    test::QuietLog quiet;
    const json::object refused = askValue(saveEnvelope(R"({"shop":"5","rooms":{"12":{"hintBudget":9}}})"));
    EXPECT_EQ(refused.at("error").as_string(), kJournalNotStored);
  }
  // Still 4, not the refused 9.
  EXPECT_EQ(askValue(readEnvelope(R"({"shop":"5"})")).at("settings").at("rooms").at("12").at("hintBudget").to_number<double>(), 4);
  fs::remove_all(file());
  std::ofstream(file(), std::ios::binary) << stored;
}

TEST(RoomSettingsDispatch, BothActionsRunOffTheIoThread) {
  // The decision needs just the action's name, so the envelopes carry no value.
  for (const char* name : {"readRoomSettings", "saveRoomSettings"}) {
    EXPECT_TRUE(actionBlocks(json::object{{"invokeMethod", name}})) << name;
  }
}

// Gives a test a folder of its own, named after the clock, for stores that are independent of the
// process-wide one.
class RoomSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korvane-rooms-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code a failed removal is ignored instead of throwing during the clean-up.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path() const { return utf8FromPath(dir_ / "rooms.json"); }
  fs::path dir_;
};

// A store has to take a valid file as it is, and start empty on any of the others after moving the
// content to rooms.json.bad. The bad rows cover three causes: JSON without its last two braces, a
// value out of range and an unknown member.
TEST_F(RoomSettingsFile, AStartReadsTheFileAndSetsAsideOneThatHoldsNoSettings) {
  const std::string good = R"({"current":"5","shops":{"5":{"rooms":{"12":{"hintBudget":1}},"shopName":"A"}}})";
  struct Row {
    std::string content;
    bool read;
  };
  const Row rows[] = {
      {good, true},
      {R"({"current":"5","shops":{"5":{"rooms":{"12":{"hintBudget":1}},"shopName":"A"})", false},  // cut short
      {R"({"current":"5","shops":{"5":{"rooms":{"12":{"hintBudget":-1}}}}})", false},
      {R"({"current":"5","shops":{},"version":2})", false},
  };
  for (const Row& row : rows) {
    // Removes what the previous row set aside, so that the checks below speak about this row
    // alone.
    fs::remove(dir_ / "rooms.json.bad");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the store opens it.
    std::ofstream(dir_ / "rooms.json", std::ios::binary | std::ios::trunc) << row.content;
    test::QuietLog quiet;
    RoomSettingsStore store(path());
    EXPECT_EQ(store.currentShop(), row.read ? "5" : "") << row.content;
    EXPECT_EQ(store.room("5", "12").has_value(), row.read) << row.content;
    if (row.read) {
      EXPECT_EQ(store.room("5", "12")->hintBudget, 1);
      EXPECT_EQ(store.shop("5")->shopName, "A");
      EXPECT_FALSE(fs::exists(dir_ / "rooms.json.bad"));
    } else {
      // The set-aside file must hold the original bytes, so nothing of the unreadable settings is
      // lost.
      EXPECT_EQ(readText(dir_ / "rooms.json.bad"), row.content);
    }
  }
}

#ifndef _WIN32
// The saving child: saves version after version of a shop whose rooms are large (so that the
// kill lands inside some writes), and writes each version to standard output once its save was
// answered with success.
int saveForever(const std::string& path, long first) {
  RoomSettingsStore store(path);
  std::mt19937 random(static_cast<unsigned>(first));
  for (long n = first;; ++n) {
    // Between 1 and 100 hints of 400 characters, at most about 122 kB, which stays within the
    // bounds on hints and file size.
    const std::string hints = preparedHints(1 + random() % 100, 400);
    const Envelope answer = store.save(json::parse(R"({"shop":"5","shopName":")" + std::to_string(n) +
                                                   R"(","rooms":{"12":{"preparedHints":)" + hints + "}}}")
                                           .as_object());
    if (!answer->at("value").at("success").as_bool()) return 1;
    const std::string ack = std::to_string(n) + "\n";
    // Written straight to the descriptor, since a line waiting in a stream buffer would be lost
    // with the kill and the parent would count the save as unanswered.
    if (::write(1, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return 1;
  }
}

// A round starts the child, waits for a few answered versions, kills it, and then opens the file
// as a new start would. The rounds share one file, so each child begins on what the previous kill
// left behind.
TEST_F(RoomSettingsFile, KilledDuringSavesTheFileHoldsOneWholeVersionNoOlderThanTheLastAnswered) {
  // The path of the running test executable, which is started again in its saving mode.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::mt19937 random(24);
  long lastAnswered = -1;
  // Up to 40 kills in a minute, at least 10: a sanitizer build on a busy machine is slow to start.
  const int kills = 40;
  const int fewestKills = 10;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int round = 0;
  for (; round < kills && std::chrono::steady_clock::now() < deadline; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and its copy of the read end
    // is closed. The parent closes its own write end after the spawn, as otherwise its reads would
    // never see the end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Keeps the versions of different rounds apart: round 3 counts from 3000000, so a stored
    // 2000005 would be a leftover of round 2.
    const std::string first = std::to_string(round * 1000000L);
    const std::string file = path();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--save-settings"),
                    const_cast<char*>(file.c_str()), const_cast<char*>(first.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // One to four answers, so that the kill comes at different points of the child's run. The
    // fixed seed gives the same sequence in every run of the test.
    const size_t wanted = 1 + random() % 4;
    std::string received;
    size_t acks = 0;
    char buffer[4096];
    while (acks < wanted) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      // No more data before the kill means that the child has ended by itself, which the
      // assertions below report.
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      // Counts line feeds over all that was received, because one read can bring several lines.
      acks = static_cast<size_t>(std::count(received.begin(), received.end(), '\n'));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Collects the versions answered between the last read and the kill. Without them lastAnswered
    // would be too low and a correct file would look too new. The child is gone by now, so the
    // loop ends when the pipe is empty.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // Death by a signal is the expected end, while an ordinary exit would mean that a save or a
    // write failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself";
    ASSERT_GE(acks, wanted) << "round " << round;
    std::istringstream lines(received);
    for (std::string line; std::getline(lines, line);) lastAnswered = std::stol(line);

    // One whole version: the last answered one, or the one whose save the kill cut short.
    test::QuietLog quiet;
    // Opening the store loads the file, and content it couldn't use would be moved to
    // rooms.json.bad, which the next line rules out.
    RoomSettingsStore store(path());
    ASSERT_FALSE(fs::exists(dir_ / "rooms.json.bad")) << "round " << round << ": " << readText(dir_ / "rooms.json.bad").substr(0, 200);
    ASSERT_TRUE(store.shop("5").has_value()) << "round " << round;
    const long stored = std::stol(store.shop("5")->shopName);
    // The kill can fall after the file was replaced but before the version was written to the
    // pipe. With 3000002 answered last, both 3000002 and 3000003 are right, while 3000001 would be
    // a lost save.
    EXPECT_TRUE(stored == lastAnswered || stored == lastAnswered + 1)
        << "round " << round << ": stored " << stored << ", last answered " << lastAnswered;
  }
  // Guards against a pass on too few kills when the minute runs out early.
  EXPECT_GE(round, fewestKills);
}
#endif

}  // namespace
}  // namespace korvane

// The saving mode is recognised before GoogleTest sees the arguments, so the child runs no tests
// and its output holds nothing but version numbers.
int main(int argc, char** argv) {
#ifdef _WIN32
  // A returned code means that the tests have run elsewhere, and this process just passes it on.
  if (const auto code = korvane::test::rerunWithTestHome()) return *code;
#else
  if (argc == 4 && std::string(argv[1]) == "--save-settings") {
    return korvane::saveForever(argv[2], std::stol(argv[3]));
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
