// The built executable, started as an operator would start it.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <utime.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <regex>
#include <set>

#include "common/log.h"
#include "support/korvane_process.h"
#include "support/ws_client.h"

namespace korvane {
namespace {

using test::KorvaneProcess;
using test::readText;
using test::TempHome;
using test::todaysLog;
using test::waitForPort;
using test::WsClient;
namespace fs = std::filesystem;

// Runs the korvane executable as a child process in a temporary home and judges it from outside,
// by its port, its exit status and the files it leaves on disk. A typical test starts it, waits
// for the port, talks to it over a WebSocket, reads the log, token or settings, then stops it and
// expects status 0. The tests share one fixed port, so they can't run side by side, and one server
// must be gone before the next can serve. Log lines are written by another process, so the tests
// poll for them before judging.
constexpr uint16_t kPort = 31001;

// Local addresses listening on a TCP port, from the kernel's tables.
std::vector<std::string> listeners(uint16_t port) {
  // The kernel's tables give the port as four hexadecimal digits after a colon, so port 31001 is
  // looked for as ":7919". Cutting those five characters off the end leaves the bare address.
  std::vector<std::string> found;
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(readText(table));
    std::string line;
    // The first line of a table holds column titles, not a socket.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is LISTEN. Without this check, established connections on the same local port
      // would be reported as well.
      if (state == "0A" && local.ends_with(hexPort)) found.push_back(local.substr(0, local.size() - 5));
    }
  }
  return found;
}

TEST(Process, ServesTheConsoleChannelOnLoopbackAndLogsWhatArrives) {
  TempHome home;
  KorvaneProcess korvane(home.path);
  ASSERT_TRUE(waitForPort(kPort));

  auto addresses = listeners(kPort);
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{"00000000000000000000000001000000", "0100007F"}))
      << "only 127.0.0.1 and ::1";

  const fs::path tokenFile = home.data() / "channel.token";
  const std::string token = readText(tokenFile);
  // The match must cover the entire text, so a trailing newline in the token file would fail too.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
  EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A start without a save must leave no settings folder behind.
  EXPECT_FALSE(fs::exists(home.data() / "conf"));

  {
    WsClient page(kPort, "/ws?token=" + token, "null");
    page.send("hi 你好");
    page.send(R"({"invokeMethod":"nothing"})");
  }
  // The second message follows the first on the same connection, so its text in the log shows that
  // the first has been handled as well.
  const std::string text = test::waitForText(todaysLog(home), "nothing");
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(webSocket: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 接收到消息: \[hi 你好\]\n)")))
      << text;
  EXPECT_EQ(text.find(token), std::string::npos) << "the token is never logged";

  EXPECT_EQ(korvane.stop(), 0);
}

// Both starts use the same home, so the second finds the token and the log of the first. The token
// must be replaced, while the log must keep its earlier lines.
TEST(Process, EachStartMakesANewTokenAndAppendsToTheDaysLog) {
  TempHome home;
  std::string tokens[2];
  for (size_t start = 0; start < 2; ++start) {
    KorvaneProcess korvane(home.path);
    ASSERT_TRUE(waitForPort(kPort));
    tokens[start] = readText(home.data() / "channel.token");
    {
      WsClient client(kPort, "/ws?token=" + tokens[start]);
      client.send("start");
    }
    // The line of the first start is still in the file during the second, so the second round
    // waits for two occurrences. Waiting for one would return at once.
    test::waitForText(todaysLog(home), "接收到消息: [start]", start + 1);
    EXPECT_EQ(korvane.stop(), 0);
  }
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_EQ(test::countOf(readText(todaysLog(home)), "接收到消息: [start]"), 2u);
}

// The child is started by hand with an environment that holds no HOME. It changes into the
// temporary folder first, so that a relative data directory ends up where the test can look for
// it.
TEST(Process, WithoutAHomeTheDataDirectoryIsRelative) {
  TempHome work;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and buffered output inherited
    // from the test process. The codes 126 and 127 tell a failed chdir or exec apart from the
    // expected 0.
    if (::chdir(work.path.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(test::kKorvaneExe), const_cast<char*>("--ignored"), nullptr};
    char* envp[] = {const_cast<char*>("KORVANE_HEADLESS=1"), nullptr};
    ::execve(test::kKorvaneExe, argv, envp);
    ::_exit(127);
  }
  ASSERT_TRUE(waitForPort(kPort));
  EXPECT_TRUE(fs::is_directory(work.path / "korvane-home" / "logs"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM must lead to an ordinary exit with a status, not to death by the signal.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Answers up to and including the next initWebSocket answer, which gives the stored text.
std::vector<std::string> answersThroughInitWebSocket(WsClient& console) {
  // This request serves as a fence: answers to earlier messages come before its own. A caller that
  // sent one message first gets two answers if that message was answered and one if it was not,
  // without waiting for a timeout.
  console.send(R"({"invokeMethod":"initWebSocket"})");
  std::vector<std::string> answers;
  do {
    answers.push_back(console.read());
  } while (!answers.back().starts_with(R"({"invokeMethod":"initWebSocket")"));
  return answers;
}

TEST(Process, SavesRoundTripExactlyAndAnOutOfRangeNumberIsNoSave) {
  TempHome home;
  KorvaneProcess korvane(home.path);
  ASSERT_TRUE(waitForPort(kPort));
  WsClient console(kPort, test::channelTarget(home));
  const std::string ok = R"({"invokeMethod":"initConfig","value":{"message":"ok","success":true}})";
  struct Row {
    const char* name;
    std::string fileContent;  // as the console sends it
    bool answered;
    std::string stored;  // config.json afterwards
  };
  // The rows run in order against one process, and the last depends on the one before it: its save
  // is dropped, so the file must still hold the big integers. A lone half of a surrogate pair is
  // stored as U+FFFD, and an integer too large for 64 bits is stored as a double. 1e400 is beyond
  // the range of a double.
  const std::vector<Row> rows = {
      {"a name cut inside an emoji", R"({"name":"a\ud83d"})", true, "{\"name\":\"a\xEF\xBF\xBD\"}"},
      {"hard-to-round decimal", R"({"x":0.36995516654807925})", true, R"({"x":0.36995516654807925})"},
      {"big integers", R"([1234567890123456800,123456789012345678901234])", true,
       R"([1234567890123456800,1.2345678901234569e+23])"},
      {"out of range: dropped, the file stays", R"({"x":1e400})", false,
       R"([1234567890123456800,1.2345678901234569e+23])"},
  };
  for (const Row& row : rows) {
    // The content is spliced in as a JSON value, not as a quoted string, whereas the initWebSocket
    // answer below gives the stored document back as a string.
    console.send(R"({"invokeMethod":"initConfig","value":{"fileContent":)" + row.fileContent + "}}");
    const auto answers = answersThroughInitWebSocket(console);
    EXPECT_EQ(answers.size(), row.answered ? 2u : 1u) << row.name;
    if (row.answered) {
      EXPECT_EQ(answers.front(), ok) << row.name;
    }
    EXPECT_EQ(readText(home.data() / "conf" / "config.json"), row.stored) << row.name;
    // What a start reads back: the same document.
    const auto stored = boost::json::parse(answers.back()).at("value").at("fileContent").as_string();
    EXPECT_EQ(std::string(stored), row.stored) << row.name;
  }

  // A binary message with a line feed, NUL and a byte that is not UTF-8 is one line of the log.
  const std::string payload("x\nwebSocket: 2021/01/12 07:05:09 forged\0\xff", 41);
  // A text frame must be valid UTF-8, which the byte 0xff is not, so the payload has to travel as
  // binary.
  console.stream().binary(true);
  console.stream().write(boost::asio::buffer(payload));
  answersThroughInitWebSocket(console);
  // The I/O thread writes its log lines a batch at a time: the line may land a moment later.
  const std::string line = "接收到消息: [x\\nwebSocket: 2021/01/12 07:05:09 forged\\x00\\xff]\n";
  std::string log = readText(todaysLog(home));
  // Polls for up to five seconds, 50 times 100 ms.
  for (int i = 0; i < 50 && log.find(line) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = readText(todaysLog(home));
  }
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // An unescaped line feed would let the payload start a log line of its own.
  EXPECT_EQ(log.find("\nwebSocket: 2021/01/12"), std::string::npos);
  EXPECT_EQ(korvane.stop(), 0);
}

TEST(Process, RoomSettingsSavedBeforeARestartAreReadAfterIt) {
  TempHome home;
  std::string saved;
  {
    KorvaneProcess korvane(home.path);
    ASSERT_TRUE(waitForPort(kPort));
    WsClient console(kPort, test::channelTarget(home));
    // The first process must have stopped before the second starts, because both use the same home
    // and port.
    console.send(R"({"invokeMethod":"saveRoomSettings","value":{"shop":"5","shopName":"九号密室",)"
                 R"("rooms":{"12":{"gameLength":2700000,"preparedHints":[{"game":"3","text":"看看桌子下面"}]}}}})");
    const boost::json::value answer = boost::json::parse(console.read());
    ASSERT_TRUE(answer.at("value").at("success").as_bool()) << answer;
    saved = boost::json::serialize(answer.at("value").at("settings"));
    EXPECT_EQ(korvane.stop(), 0);
  }
  EXPECT_TRUE(fs::exists(home.data() / "conf" / "rooms.json"));
  KorvaneProcess korvane(home.path);
  ASSERT_TRUE(waitForPort(kPort));
  WsClient console(kPort, test::channelTarget(home));
  console.send(R"({"invokeMethod":"readRoomSettings","value":{"shop":"5"}})");
  const boost::json::value read = boost::json::parse(console.read());
  EXPECT_EQ(boost::json::serialize(read.at("value").at("settings")), saved);
  // Checks one value by itself, since two equally wrong answers would pass the comparison above.
  EXPECT_EQ(read.at("value").at("settings").at("rooms").at("12").at("gameLength").to_number<double>(), 2700000);
  EXPECT_EQ(korvane.stop(), 0);
}

// A process named name that has exited and is not reaped: a zombie until the fixture ends.
class Zombie {
 public:
  // The child takes the name and exits, and the parent polls for up to five seconds until the
  // kernel reports it as a zombie. Nothing waits for the child before the destructor does, which
  // is what keeps it in the process table.
  explicit Zombie(const char* name) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, name);
      ::_exit(0);
    }
    for (int i = 0; i < 500 && !processHasExitedForTest(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Zombie() { ::waitpid(pid_, nullptr, 0); }
  pid_t pid() const { return pid_; }
  bool processHasExitedForTest() const {
    const std::string stat = readText("/proc/" + std::to_string(pid_) + "/stat");
    // The line reads like "123 (Korvane) Z 1", with the state two characters after the closing
    // parenthesis. The search runs from the end because the name itself may contain parentheses. A
    // missing file gives no match and so false.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
  }

 private:
  pid_t pid_;
};

TEST(Process, AnExitedCopyThatIsNotReapedYetDoesNotRefuseAStart) {
  Zombie zombie("Korvane");
  ASSERT_TRUE(zombie.processHasExitedForTest());
  // Confirms that the zombie really carries the name, as otherwise the start below would prove
  // nothing.
  ASSERT_EQ(readText("/proc/" + std::to_string(zombie.pid()) + "/comm"), "Korvane\n");
  TempHome home;
  KorvaneProcess korvane(home.path);
  ASSERT_TRUE(waitForPort(kPort)) << "refused: " << readText(todaysLog(home));
  EXPECT_EQ(readText(todaysLog(home)).find("程序已经启动"), std::string::npos);
  EXPECT_EQ(korvane.stop(), 0);
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Sets the modification time back by the given age, so that files created moments apart have a
// definite order.
void makeOld(const fs::path& p, std::chrono::hours age) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

TEST(Process, OnlyTheInstanceThatPassedTheGuardPrunesLogsAndRemovesAStaleSave) {
  TempHome home;
  const fs::path logs = home.data() / "logs";
  const fs::path conf = home.data() / "conf";
  // The running instance started on another day than the second start: its log is not today's.
  KorvaneProcess running(home.path, {{"TZ", "Etc/GMT+12"}});
  ASSERT_TRUE(waitForPort(kPort));
  const std::set<std::string> runningFiles = namesIn(logs);
  ASSERT_EQ(runningFiles.size(), 1u);
  const fs::path runningLog = logs / *runningFiles.begin();
  // 25 older day logs; the running instance's file has the oldest modification time of all.
  for (int i = 0; i < 25; ++i) {
    const fs::path p = logs / (std::to_string(20190101 + i) + ".log");
    std::ofstream(p) << i;
    makeOld(p, std::chrono::hours(100 - i));
  }
  makeOld(runningLog, std::chrono::hours(1000));
  // A save in progress of the running instance.
  fs::create_directories(conf);
  std::ofstream(conf / "config.json") << R"({"a":1})";
  // Cut off in the middle, like a save under way. The temporary stream closes at the end of the
  // statement, so the bytes are on disk before the second start.
  std::ofstream(conf / "config.json.tmp") << R"({"a":)";

  // The sign in these zone names is inverted: Etc/GMT+12 is twelve hours behind UTC and Etc/GMT-14
  // fourteen hours ahead. The 26 hours between them mean that the two processes see different
  // dates at any moment.
  KorvaneProcess second(home.path, {{"TZ", "Etc/GMT-14"}});
  EXPECT_EQ(second.wait(), 0);
  // One log of the running instance, 25 older ones and one of the second start make 27.
  EXPECT_EQ(namesIn(logs).size(), 27u) << "nothing pruned; the second start added its own day's file";
  EXPECT_TRUE(fs::exists(runningLog));
  EXPECT_TRUE(fs::exists(conf / "config.json.tmp"));
  {
    WsClient client(kPort, test::channelTarget(home));
    client.send("still logged");
  }
  EXPECT_NE(test::waitForText(runningLog, "接收到消息: [still logged]").find("接收到消息: [still logged]"),
            std::string::npos);
  EXPECT_EQ(running.stop(), 0);

  // The next start passes the guard: it prunes the oldest day logs and removes the stale file.
  KorvaneProcess next(home.path);
  ASSERT_TRUE(waitForPort(kPort));
  // The constant is compared with a number of files here, not with a size in bytes.
  EXPECT_EQ(namesIn(logs).size(), static_cast<size_t>(MaxLogFileSize - 1));
  // The line logged above renewed the modification time of the running instance's file, so
  // 20190101.log, set back 100 hours, is now the oldest.
  EXPECT_FALSE(fs::exists(logs / "20190101.log")) << "the oldest";
  EXPECT_TRUE(fs::exists(todaysLog(home)));
  EXPECT_FALSE(fs::exists(conf / "config.json.tmp"));
  EXPECT_EQ(readText(conf / "config.json"), R"({"a":1})");
  EXPECT_EQ(next.stop(), 0);
}

}  // namespace
}  // namespace korvane
