// The built executable, started as an operator would start it.
#include <gtest/gtest.h>

#include <regex>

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

constexpr uint16_t kPort = 31001;

// Local addresses listening on a TCP port, from the kernel's tables.
std::vector<std::string> listeners(uint16_t port) {
  std::vector<std::string> found;
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(readText(table));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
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
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
  EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(home.data() / "conf"));

  {
    WsClient page(kPort, "/ws?token=" + token, "null");
    page.send("hi 你好");
    page.send(R"({"invokeMethod":"nothing"})");
  }
  const std::string text = test::waitForText(todaysLog(home), "nothing");
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(webSocket: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 接收到消息: \[hi 你好\]\n)")))
      << text;
  EXPECT_EQ(text.find(token), std::string::npos) << "the token is never logged";

  EXPECT_EQ(korvane.stop(), 0);
}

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
    test::waitForText(todaysLog(home), "接收到消息: [start]", start + 1);
    EXPECT_EQ(korvane.stop(), 0);
  }
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_EQ(test::countOf(readText(todaysLog(home)), "接收到消息: [start]"), 2u);
}

TEST(Process, WithoutAHomeTheDataDirectoryIsRelative) {
  TempHome work;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(work.path.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(KORVANE_EXE), const_cast<char*>("--ignored"), nullptr};
    char* envp[] = {const_cast<char*>("KORVANE_HEADLESS=1"), nullptr};
    ::execve(KORVANE_EXE, argv, envp);
    ::_exit(127);
  }
  ASSERT_TRUE(waitForPort(kPort));
  EXPECT_TRUE(fs::is_directory(work.path / "korvane-home" / "logs"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvane
