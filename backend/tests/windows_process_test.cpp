// Korvane.exe started as an operator starts it, on Windows (under Wine in CI): headless, with a
// home folder outside ASCII, driven over the console channel on loopback.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "common/paths.h"
#include "host/asset_table.h"
#include "host/console_files.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "support/windows_korvane.h"
#include "support/ws_client.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::countIn;
using test::KorvaneExe;
using test::readBytes;
using test::todaysLogName;
using test::WsClient;

constexpr uint16_t kPort = 31001;

// A console page on the channel once the backend accepts it (Wine starts slowly).
std::unique_ptr<WsClient> connectWithToken(const fs::path& tokenFile) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    try {
      const std::string token = readBytes(tokenFile);
      if (token.size() == 32) return std::make_unique<WsClient>(kPort, "/ws?token=" + token, "null");
    } catch (const std::exception&) {
      // not listening yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

TEST(WindowsProcess, SavesTwiceAndKeepsConfigAndLogAsBytes) {
  // A user name outside the ANSI code page.
  const fs::path home =
      fs::temp_directory_path() / (L"korvane-操作员-" + std::to_wstring(std::random_device()()));
  fs::create_directories(home);
  const fs::path data = home / "korvane-home";
  {
    KorvaneExe korvane(home);
    ASSERT_TRUE(korvane.started()) << ::GetLastError();
    const auto page = connectWithToken(data / "channel.token");
    ASSERT_TRUE(page) << "no channel within 60 s";

    page->send(R"({"invokeMethod":"initWebSocket"})");
    EXPECT_EQ(page->read(), R"({"invokeMethod":"initWebSocket","value":null})");
    const std::string ok = R"({"invokeMethod":"initConfig","value":{"message":"ok","success":true}})";
    page->send(R"({"invokeMethod":"initConfig","value":{"fileContent":{"b":1,"a":"第一"}}})");
    EXPECT_EQ(page->read(), ok);
    // The second save replaces an existing file: this is the one a plain rename refused.
    page->send(R"({"invokeMethod":"initConfig","value":{"fileContent":{"z":[1,2.5],"a":"第二\n"}}})");
    EXPECT_EQ(page->read(), ok);

    const std::string stored = R"({"a":"第二\n","z":[1,2.5]})";
    EXPECT_EQ(readBytes(data / "conf" / "config.json"), stored) << "byte for byte";
    EXPECT_FALSE(fs::exists(data / "conf" / "config.json.tmp"));
    page->send(R"({"invokeMethod":"initWebSocket"})");
    EXPECT_EQ(
        page->read(),
        R"({"invokeMethod":"initWebSocket","value":{"fileContent":"{\"a\":\"第二\\n\",\"z\":[1,2.5]}"}})");

    // A second copy is refused by the single-instance guard (process list from the system's
    // snapshot) and ends with exit code 0.
    KorvaneExe second(home);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(std::chrono::seconds(60)), 0);
    if (const std::optional<long> code = korvane.stop()) {
      EXPECT_EQ(*code, 0) << "stopped by Ctrl+Break with exit code 0";
    } else {
      std::cout << "no console: Korvane.exe is terminated, its Ctrl+Break stop is not checked here\n";
    }
  }

  const std::string log = readBytes(data / "logs" / todaysLogName());
  EXPECT_EQ(log.find('\r'), std::string::npos) << "lines end with a line feed alone";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  for (
      const std::string& line : {
          "udp: " + stamp + "UDP监听器启动成功\n",
          "IP: " + stamp + R"(The broadcast list was \[\[.*\]\] \n)",
          "webSocket: " + stamp +
              R"(接收到消息: \[\{"invokeMethod":"initConfig","value":\{"fileContent":\{"b":1,"a":"第一"\}\}\}\]\n)",
          "system:" + stamp + R"(程序已经启动: 进程ID为 \[\d+\], 进程名称为 \[Korvane\.exe\]\n)",
      }) {
    EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line << "\n---\n" << log;
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

// When the file last had its content or times changed.
LONGLONG changeTime(const fs::path& file) {
  const HANDLE h = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  FILE_BASIC_INFO info{};
  const bool read = h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  EXPECT_TRUE(read) << file;
  return info.ChangeTime.QuadPart;
}

std::time_t modificationTime(const fs::path& file) {
  const auto stamp = std::chrono::file_clock::to_sys(fs::last_write_time(file));
  return static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(stamp.time_since_epoch()).count());
}

// Korvane.exe headless, started until it has checked the console files (the `times`-th check in
// its log), then ended.
void startUntilChecked(const fs::path& home, size_t times) {
  const fs::path log = home / "korvane-home" / "logs" / todaysLogName();
  KorvaneExe korvane(home);
  ASSERT_TRUE(korvane.started()) << ::GetLastError();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (countIn(log, "console files checked in") < times && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(countIn(log, "console files checked in"), times) << readBytes(log);
}

// The console files on disk, as a headless Korvane.exe keeps them: written at the first start with
// their fixed time and the checksum file (asset paths joined with backslashes), left alone at the
// next, written again once the checksum file no longer matches the build.
TEST(WindowsProcess, ConsoleFilesRestoredAtStart) {
  const fs::path home =
      fs::temp_directory_path() / (L"korvane-资源-" + std::to_wstring(std::random_device()()));
  fs::create_directories(home);
  std::cout << "home folder: " << utf8FromPath(home) << "\n";
  const fs::path data = home / "korvane-home";
  const fs::path resources = data / "resources";
  const fs::path log = data / "logs" / todaysLogName();
  const Result<Checksums> sums = computeChecksums(bundledAssets());
  ASSERT_TRUE(sums.ok()) << sums.status().text();

  startUntilChecked(home, 1);
  EXPECT_EQ(countIn(log, "and restored"), 1U);
  const std::string checksums = readBytes(resources / "checksums.json");
  EXPECT_EQ(checksums, encodeChecksums(sums.value()));
  EXPECT_NE(checksums.find(R"("resources\\app\\index.html":)"), std::string::npos) << checksums;
  for (const auto& [name, sum] : sums.value()) {
    SCOPED_TRACE(name);
    const fs::path file = data / pathFromUtf8(name);
    EXPECT_EQ(readBytes(file), bundledAssets().Asset(name).value());
    EXPECT_EQ(modificationTime(file), 1610441667);
  }
  for (const char* icon : {"resources/icon.icns", "resources/icon.ico", "resources/icon.png", "resources/app/favicon.ico"}) {
    EXPECT_TRUE(fs::is_regular_file(data / icon)) << icon;
  }

  // The same build again: nothing under resources is written.
  const LONGLONG sumsChanged = changeTime(resources / "checksums.json");
  const LONGLONG pageChanged = changeTime(resources / "app" / "index.html");
  startUntilChecked(home, 2);
  EXPECT_EQ(countIn(log, "and restored"), 1U);
  EXPECT_EQ(changeTime(resources / "checksums.json"), sumsChanged);
  EXPECT_EQ(changeTime(resources / "app" / "index.html"), pageChanged);

  // A checksum that no longer matches: the next start writes everything again.
  std::string stale = checksums;
  stale.replace(stale.find(":\"") + 2, 4, "AAAA");
  ASSERT_TRUE(platform::writeFile(utf8FromPath(resources / "checksums.json"), stale, 0666).ok());
  {
    std::ofstream(resources / "placed-by-hand.txt") << "gone with the next restore";
  }
  startUntilChecked(home, 3);
  EXPECT_EQ(countIn(log, "and restored"), 2U);
  EXPECT_EQ(readBytes(resources / "checksums.json"), checksums);
  EXPECT_FALSE(fs::exists(resources / "placed-by-hand.txt"));
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace korvane
