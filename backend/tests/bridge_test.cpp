// The configuration store, the single-instance guard and the UDP link of the built executable.
// What sends UDP beyond loopback runs in the network lab's namespaces.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <regex>

#include "support/korvane_process.h"
#include "support/netns.h"
#include "support/ws_client.h"

namespace korvane {
namespace {

using test::countOf;
using test::inNetns;
using test::KorvaneProcess;
using test::readText;
using test::TempHome;
using test::todaysLog;
using test::UdpPeer;
using test::waitForPort;
using test::waitForText;
using test::channelTarget;
using test::WsClient;
namespace fs = std::filesystem;

constexpr uint16_t kPort = 31001;

// fileContent is spliced in as raw JSON, so callers pass a complete JSON value: an object as it
// stands, or a string with its own quotes.
std::string initConfig(const std::string& fileContent) {
  return R"({"invokeMethod":"initConfig","value":{"fileContent":)" + fileContent +
         R"(,"deviceAddr":"255.255.255.255"}})";
}

// Answers are compared as whole strings, so key order and spacing count too.
constexpr const char* kSaved = R"({"invokeMethod":"initConfig","value":{"message":"ok","success":true}})";
constexpr const char* kNotSaved =
    R"({"invokeMethod":"initConfig","value":{"message":"保存失败","success":false}})";

TEST(ConfigStore, AnswersEveryConsoleWithTheStoredDocument) {
  TempHome home;
  KorvaneProcess korvane(home.path);
  ASSERT_TRUE(waitForPort(kPort));
  WsClient a(kPort, channelTarget(home));
  WsClient b(kPort, channelTarget(home));
  const fs::path config = home.data() / "conf" / "config.json";

  a.send(R"({"invokeMethod":"initWebSocket","value":{"deviceAddr":"255.255.255.255"}})");
  EXPECT_EQ(a.read(), R"({"invokeMethod":"initWebSocket","value":null})");
  EXPECT_EQ(b.read(), R"({"invokeMethod":"initWebSocket","value":null})");
  EXPECT_EQ(countOf(waitForText(todaysLog(home), "文件不存在"), "file: "), 1u);

  fs::create_directories(config.parent_path());
  // An empty file is not a missing one: the answer now carries "fileContent":"" where the missing
  // file gave a null value.
  std::ofstream(config).close();
  a.send(R"({"invokeMethod":"initWebSocket"})");
  EXPECT_EQ(a.read(), R"({"invokeMethod":"initWebSocket","value":{"fileContent":""}})");
  // b gets a copy of the answer to a's request. It has to be read here, or b's next read would
  // return this one.
  b.read();

  // The keys go in as b, a and are stored as a, b: the document is parsed and written out again,
  // not copied byte for byte.
  b.send(initConfig(R"({"b":1,"a":true})"));
  EXPECT_EQ(a.read(), kSaved);
  EXPECT_EQ(b.read(), kSaved);
  EXPECT_EQ(readText(config), R"({"a":true,"b":1})");
  a.send(R"({"invokeMethod":"initWebSocket"})");
  // The document is sent in as a JSON object but comes back as a string, hence the escaped quotes.
  EXPECT_EQ(a.read(), R"({"invokeMethod":"initWebSocket","value":{"fileContent":"{\"a\":true,\"b\":1}"}})");
  b.read();

  // Without "fileContent", or with a "value" that is no object, the document is null.
  a.send(R"({"invokeMethod":"initConfig","value":"text"})");
  EXPECT_EQ(a.read(), kSaved);
  b.read();
  EXPECT_EQ(readText(config), "null");

  a.send(R"({"invokeMethod":"clearConfig"})");
  EXPECT_EQ(a.read(), R"({"invokeMethod":"clearConfig","value":{"fileContent":null}})");
  EXPECT_FALSE(fs::exists(config));
  // Clearing again with the file already gone gets the same answer. Only the log tells the two
  // apart, so the failure text must appear exactly once.
  a.send(R"({"invokeMethod":"clearConfig"})");
  EXPECT_EQ(a.read(), R"({"invokeMethod":"clearConfig","value":{"fileContent":null}})");
  const std::string log = waitForText(todaysLog(home), "删除配置文件失败");
  EXPECT_EQ(countOf(log, "删除配置文件失败"), 1u);
  // The prefix "action" runs straight into the date without a space, and the leading \n requires
  // the entry to start a line of its own.
  EXPECT_TRUE(
      std::regex_search(log, std::regex(R"(\naction\d{4}/\d{2}/\d{2} [0-9:]{8} 删除配置文件失败: \[)")));
  EXPECT_EQ(korvane.stop(), 0);
}

TEST(ConfigStore, DropsMessagesWithoutAnActionAndAnswersNothingForTheSilentOnes) {
  TempHome home;
  // A stand-in file browser that records what it was asked to open.
  const fs::path bin = home.path / "bin";
  fs::create_directories(bin);
  const fs::path opened = home.path / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" > " << opened << "\necho some output\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  KorvaneProcess korvane(home.path, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
  ASSERT_TRUE(waitForPort(kPort));
  WsClient console(kPort, channelTarget(home));

  // The first four carry no string under "invokeMethod" and are logged as dropped. The last three
  // do carry one, so they stay out of that count, even InitWebSocket, which differs from the real
  // action only in case.
  for (const char* message :
       {R"({"value":{}})", R"({"invokeMethod":7})", "null", "hello", R"({"invokeMethod":"openConfigDir"})",
        R"({"invokeMethod":"targetDevTool"})", R"({"invokeMethod":"InitWebSocket"})"}) {
    console.send(message);
  }
  // The connection stays open, and the first answer is the one to this message.
  console.send(R"({"invokeMethod":"initWebSocket"})");
  EXPECT_EQ(console.read(), R"({"invokeMethod":"initWebSocket","value":null})");

  const std::string log = readText(todaysLog(home));
  EXPECT_EQ(countOf(log, "消息被丢弃"), 4u) << log;
  EXPECT_EQ(readText(opened), (home.data() / "conf").string() + "\n");
  EXPECT_TRUE(fs::is_directory(home.data() / "conf"));
  // The opener is reaped: the backend keeps no zombie child.
  const auto zombies = [&] {
    const std::string self = std::to_string(korvane.pid());
    // The main thread's id equals the process id, so this path lists the children of the main
    // thread. In a stat file the state follows the command name in parentheses, so ") Z " marks a
    // zombie.
    std::istringstream children(readText("/proc/" + self + "/task/" + self + "/children"));
    size_t count = 0;
    for (std::string pid; children >> pid;)
      count += readText("/proc/" + pid + "/stat").find(") Z ") != std::string::npos;
    return count;
  };
  // Reaping may lag behind the answer, so this polls for up to 200 x 10 ms = 2 s.
  for (int i = 0; i < 200 && zombies() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zombies(), 0u);
  EXPECT_EQ(korvane.stop(), 0);
}

TEST(ConfigStore, AFailedWriteKeepsTheOldDocument) {
  TempHome home;
  // Files may not grow beyond 64 KiB in the backend: a larger document fails while being written.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // The hard limit stays as it was; only then may an unprivileged process raise the soft limit
  // back afterwards.
  const rlimit small{65536, old.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  ::signal(SIGXFSZ, SIG_IGN);
  // The child inherits the limit and the ignored SIGXFSZ, so an oversized write returns an error
  // instead of killing it. The test's own limit can be restored once the child has started.
  KorvaneProcess korvane(home.path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(waitForPort(kPort));
  WsClient console(kPort, channelTarget(home));

  console.send(initConfig(R"({"shop":"one"})"));
  EXPECT_EQ(console.read(), kSaved);
  // With its quotes the document is 100002 bytes, above the limit of 65536; the 14 bytes saved
  // before fit easily.
  console.send(initConfig("\"" + std::string(100000, 'x') + "\""));
  EXPECT_EQ(console.read(), kNotSaved);
  const fs::path conf = home.data() / "conf";
  EXPECT_EQ(readText(conf / "config.json"), R"({"shop":"one"})");
  EXPECT_EQ(std::distance(fs::directory_iterator(conf), fs::directory_iterator()), 1) << "no temporary left";
  EXPECT_EQ(korvane.stop(), 0);
}

TEST(SingleInstance, ASecondStartIsRefusedBeforeAnyPort) {
  TempHome home;
  KorvaneProcess first(home.path);
  ASSERT_TRUE(waitForPort(kPort));
  // Waiting for this line makes sure the first instance has logged its listener, so the count of 1
  // below can only be exceeded by the second start.
  waitForText(todaysLog(home), "UDP监听器启动成功");
  const fs::path stderrFile = home.path / "second.err";
  KorvaneProcess second(home.path, {}, {}, stderrFile);
  // A refused start counts as a normal exit: the code is 0 and the reason goes to stderr and the
  // log.
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(readText(stderrFile), "ERROR: 程序已经启动\n");

  const std::string log = readText(todaysLog(home));
  std::smatch line;
  ASSERT_TRUE(std::regex_search(
      log, line,
      std::regex(R"(system:[0-9/]{10} [0-9:]{8} 程序已经启动: 进程ID为 \[(\d+)\], 进程名称为 \[(.*)\]\n)")));
  EXPECT_GE(std::stoi(line[1]), first.pid());
  EXPECT_NE(line[2].str().find("Korvane"), std::string::npos);
  EXPECT_EQ(countOf(log, "system:"), 1u);
  EXPECT_EQ(countOf(log, "UDP监听器启动成功"), 1u) << "the second start opened no port";
  EXPECT_FALSE(first.ended());
  EXPECT_EQ(first.stop(), 0);
}

TEST(UdpLink, PortTakenEndsTheProcessWithMinusOne) {
  TempHome home;
  // The address stays zero, which is INADDR_ANY, so this socket holds port 8701 on every local
  // IPv4 address.
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(8701);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  KorvaneProcess korvane(home.path);
  // An exit status keeps only the low eight bits, so -1 is seen as 255.
  EXPECT_EQ(korvane.wait(), 255);
  ::close(holder);
  EXPECT_NE(readText(todaysLog(home)).find("udp: "), std::string::npos);
  EXPECT_NE(readText(todaysLog(home)).find("UDP监听失败: ["), std::string::npos);
}

// The lab: the backend in krv-pc (10.77.0.1/24), boards in krv-b1 (.11) and krv-b2 (.12).
class LabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::labAvailable()) GTEST_SKIP() << "the network lab needs root and iproute2";
    test::netlab("up 2");
  }
  // Runs after a skipped SetUp too, hence the second check for the lab. The backend is stopped
  // first, before its namespace is taken down.
  void TearDown() override {
    korvane_.reset();
    if (test::labAvailable()) test::netlab("down");
  }

  // Loopback belongs to a namespace, so the port can only be probed from inside krv-pc. The wait
  // for the log line holds the test back until the backend has listed its addresses.
  void startBackend() {
    korvane_ = std::make_unique<KorvaneProcess>(home_.path, std::map<std::string, std::string>{}, "krv-pc");
    ASSERT_TRUE(inNetns("krv-pc", [] { return waitForPort(kPort); }));
    waitForText(todaysLog(home_), "The local IP list");
  }

  // A socket stays in the namespace it was created in, so the client can be used from outside once
  // it is connected.
  std::unique_ptr<WsClient> console() {
    return inNetns("krv-pc", [this] { return std::make_unique<WsClient>(kPort, channelTarget(home_)); });
  }

  TempHome home_;
  std::unique_ptr<KorvaneProcess> korvane_;
};

TEST_F(LabTest, DatagramsFromABoardReachEveryConsole) {
  startBackend();
  auto a = console();
  auto b = console();
  UdpPeer board("krv-b1", "10.77.0.11", 8701);
  board.sendTo("10.77.0.1", 8701, {0x7E, 0xE7, 0x01});
  const std::string expected =
      R"({"invokeMethod":"forwardData","value":{"command":[126,231,1],"fromSource":"10.77.0.11:8701"}})";
  EXPECT_EQ(a->read(), expected);
  EXPECT_EQ(b->read(), expected);
  EXPECT_NE(readText(todaysLog(home_)).find("udp: "), std::string::npos);
  EXPECT_NE(waitForText(todaysLog(home_), "从 [10.77.0.11:8701]")
                .find("从 [10.77.0.11:8701] 接收到长度为 [3] 的数据: [7E E7 01 ]\n"),
            std::string::npos);
  const std::string log = readText(todaysLog(home_));
  EXPECT_NE(log.find("The broadcast list was [[10.77.0.255:8701]] \n"), std::string::npos) << log;
  EXPECT_NE(log.find("The local IP list was [[10.77.0.1]] \n"), std::string::npos) << log;
}

TEST_F(LabTest, HeartChecksReachEveryBoardAndTheBackendsOwnBroadcastIsNotForwarded) {
  startBackend();
  auto console1 = console();
  UdpPeer b1("krv-b1", "0.0.0.0", 8701);
  UdpPeer b2("krv-b2", "0.0.0.0", 8701);
  console1->send(
      R"({"invokeMethod":"heartCheck","value":{"command":[1,2,3],"deviceAddr":"255.255.255.255"}})");
  EXPECT_EQ(console1->read(), R"({"invokeMethod":"heartCheck","value":null})");
  for (UdpPeer* board : {&b1, &b2}) {
    const auto d = board->receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(d->from, "10.77.0.1:8701");
    EXPECT_EQ(d->destination, "10.77.0.255");
  }
  // The next thing the console sees is the board's marker, not the backend's own heartbeat.
  b2.sendTo("10.77.0.1", 8701, {9});
  EXPECT_EQ(console1->read(),
            R"({"invokeMethod":"forwardData","value":{"command":[9],"fromSource":"10.77.0.12:8701"}})");
}

TEST_F(LabTest, ForwardDataGoesToTheBoardAtPort8701AndBadRequestsAreDropped) {
  startBackend();
  auto console1 = console();
  UdpPeer b1("krv-b1", "0.0.0.0", 8701);
  UdpPeer b2("krv-b2", "0.0.0.0", 8701);
  // Each request has one defect: a numeric deviceAddr, no command, a command that is a string, and
  // a command with an element that is no number.
  for (const char* bad :
       {R"({"invokeMethod":"forwardData","value":{"command":[1],"deviceAddr":7}})",
        R"({"invokeMethod":"forwardData","value":{"deviceAddr":"10.77.0.11"}})",
        R"({"invokeMethod":"forwardData","value":{"command":"7E","deviceAddr":"10.77.0.11"}})",
        R"({"invokeMethod":"heartCheck","value":{"command":[1,"x"]}})"}) {
    console1->send(bad);
  }
  console1->send(
      R"({"invokeMethod":"forwardData","value":{"command":[300,-2,3.9],"deviceAddr":"10.77.0.11:8888"}})");
  const auto d = b1.receive();
  ASSERT_TRUE(d);
  // Numbers are cut to whole ones and then to their low byte: 300 is 0x12C and gives 2C, -2 gives
  // FE, 3.9 gives 03. The datagram arrives at b1's port 8701 although the request said 8888.
  EXPECT_EQ(d->bytes, (std::vector<uint8_t>{0x2C, 0xFE, 0x03}));
  EXPECT_EQ(d->destination, "10.77.0.11");
  EXPECT_FALSE(b2.receive(std::chrono::milliseconds(300))) << "a unicast reaches one board only";
  const std::string log = waitForText(todaysLog(home_), "转发命令");
  EXPECT_EQ(countOf(log, "请求被丢弃"), 4u) << log;
  EXPECT_NE(log.find("websocket: "), std::string::npos);
  EXPECT_NE(log.find("转发命令 [2C FE 03 ]\n"), std::string::npos) << log;
  // Nothing came back for any of it, and the connection is still open.
  console1->send(R"({"invokeMethod":"heartCheck","value":{"command":[]}})");
  // A heartCheck with an empty command and no deviceAddr is still valid and gets its answer.
  EXPECT_EQ(console1->read(), R"({"invokeMethod":"heartCheck","value":null})");
}

// A PC with two networks, 192.168.1.23/24 and 10.0.5.7/16, each with a board on the far end.
class TwoNetworksTest : public LabTest {
 protected:
  // Replaces the base SetUp without calling it, since "up 2" would build the other layout. "down"
  // clears what an earlier run may have left; the inherited TearDown cleans up afterwards.
  void SetUp() override {
    if (!test::labAvailable()) GTEST_SKIP() << "the network lab needs root and iproute2";
    test::netlab("down");
    test::netlab("link pc 192.168.1.23/24 ba 192.168.1.50/24");
    test::netlab("link pc 10.0.5.7/16 bb 10.0.9.9/16");
  }
};

TEST_F(TwoNetworksTest, ABroadcastForwardDataReachesBothBroadcastTargets) {
  startBackend();
  auto console1 = console();
  UdpPeer a("krv-ba", "0.0.0.0", 8701);
  UdpPeer b("krv-bb", "0.0.0.0", 8701);
  console1->send(
      R"({"invokeMethod":"forwardData","value":{"command":[126,231],"deviceAddr":"255.255.255.255"}})");
  const auto da = a.receive();
  const auto db = b.receive();
  ASSERT_TRUE(da && db);
  EXPECT_EQ(da->destination, "192.168.1.255");
  EXPECT_EQ(db->destination, "10.0.255.255");
  EXPECT_EQ(da->bytes, (std::vector<uint8_t>{126, 231}));
  EXPECT_EQ(db->bytes, da->bytes);
  EXPECT_FALSE(a.receive(std::chrono::milliseconds(300))) << "one datagram per target";
}

}  // namespace
}  // namespace korvane
