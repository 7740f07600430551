#include "common/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/paths.h"
#include "platform/files.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

std::tm moment() {
  std::tm tm{};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 12;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  return tm;
}

TEST(LogLine, PrefixDateTimeMessageAndOneLineFeed) {
  struct Case {
    const char* prefix;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"webSocket: ", "接收到消息: [hi]", "webSocket: 2021/01/12 07:05:09 接收到消息: [hi]\n"},
      {"system:", "x", "system:2021/01/12 07:05:09 x\n"},
      {"action", "删除配置文件失败: [e]\n", "action2021/01/12 07:05:09 删除配置文件失败: [e]\n"},
      {"", "", "2021/01/12 07:05:09 \n"},
      {"udp: ", "two\n\n", "udp: 2021/01/12 07:05:09 two\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLine(c.prefix, moment(), c.message), c.line) << c.prefix;
}

TEST(LogLine, PlaceholdersFillInOrder) {
  const std::vector<std::string> list = {"192.168.1.255:8701", "10.0.255.255:8701"};
  const std::vector<std::string> none;
  struct Case {
    std::string format;
    std::string expected;
  };
  const Case cases[] = {
      {formatMessage("进程ID为 [%d], 进程名称为 [%s]", {4242, "Korvane"}),
       "进程ID为 [4242], 进程名称为 [Korvane]"},
      {formatMessage("The broadcast list was [%s] ", {list}),
       "The broadcast list was [[192.168.1.255:8701 10.0.255.255:8701]] "},
      {formatMessage("[%s]", {none}), "[[]]"},
      {formatMessage("%d%%", {-7}), "-7%"},
      {formatMessage("no values %s", {}), "no values %s"},
      {formatMessage("关闭连接被调用了", {}), "关闭连接被调用了"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format, c.expected);
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvane-log-" + std::to_string(std::random_device()()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

using LoggerTest = TempDir;

TEST_F(LoggerTest, ConcurrentLinesKeepTheirOwnPrefixes) {
  const fs::path file = dir_ / "lines.log";
  const int fd = platform::openLogFile(utf8FromPath(file));
  ASSERT_GE(fd, 0);
  Logger logger("", fd);
  constexpr int kLines = 2000;
  auto writer = [&](const char* prefix, const char* tag) {
    for (int i = 0; i < kLines; ++i) logger.writeLine(prefix, tag);
  };
  std::thread a(writer, "udp: ", "from-udp");
  std::thread b(writer, "webSocket: ", "from-ws");
  a.join();
  b.join();
  platform::closeLogFile(fd);

  std::istringstream lines(read(file));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const bool udp = line.starts_with("udp: ") && line.ends_with(" from-udp");
    const bool ws = line.starts_with("webSocket: ") && line.ends_with(" from-ws");
    ASSERT_TRUE(udp || ws) << line;
  }
  EXPECT_EQ(count, 2 * kLines);
}

TEST_F(LoggerTest, HostLoggerAddsItsTagAfterTheLinePrefix) {
  const fs::path file = dir_ / "host.log";
  const int fd = platform::openLogFile(utf8FromPath(file));
  Logger host("webview:\t", fd);
  host.Printf("navigated to %s", {"index.html"});
  platform::closeLogFile(fd);
  const std::string text = read(file);
  EXPECT_TRUE(text.starts_with("webview:\t")) << text;
  EXPECT_TRUE(text.ends_with(" navigated to index.html\n")) << text;
}

using PruneTest = TempDir;

TEST_F(PruneTest, RemovesTheOldestFilesUntilFewerThanTheLimitRemain) {
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  // 22 files aged one hour apart, a directory, and today's file made oldest of all.
  for (int i = 0; i < 22; ++i) {
    const fs::path p = dir_ / ("2020" + std::to_string(1000 + i) + ".log");
    std::ofstream(p) << i;
    fs::last_write_time(p, base + std::chrono::hours(i + 1));
  }
  fs::create_directory(dir_ / "archive");
  const fs::path today = dir_ / "today.log";
  std::ofstream(today) << "now";
  fs::last_write_time(today, base);

  deleteOldest(dir_.string(), today.string());

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left.size(), 19u);
  EXPECT_TRUE(left.count("today.log"));
  EXPECT_TRUE(left.count("archive"));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(left.count("2020" + std::to_string(1000 + i) + ".log")) << i;
  EXPECT_TRUE(left.count("20201005.log"));
}

TEST_F(PruneTest, LeavesADirectoryBelowTheLimitAlone) {
  for (int i = 0; i < MaxLogFileSize - 1; ++i) std::ofstream(dir_ / (std::to_string(i) + ".log")) << i;
  deleteOldest(dir_.string(), (dir_ / "0.log").string());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), MaxLogFileSize - 1);
  deleteOldest((dir_ / "missing").string(), "");  // no directory: nothing happens
}

TEST(Paths, DataDirectoryUnderTheHomeAndTheStartDate) {
  std::tm tm = moment();
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const Paths p = computePaths("/home/op/", t);
  EXPECT_EQ(p.UserHomeDir, "/home/op/");
  // Compared as paths: Windows joins with its own separator.
  EXPECT_EQ(fs::path(p.RootPath), fs::path("/home/op/korvane-home"));
  EXPECT_EQ(fs::path(p.LoggerFilePath), fs::path("/home/op/korvane-home/logs"));
  EXPECT_EQ(fs::path(p.ConfigPath), fs::path("/home/op/korvane-home/conf"));
  EXPECT_EQ(p.fileName, "20210112.log");

  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    const Paths relative = computePaths(unset, t);
    EXPECT_EQ(relative.UserHomeDir, "");
    EXPECT_EQ(relative.RootPath, "korvane-home");
    EXPECT_EQ(fs::path(relative.LoggerFilePath), fs::path("korvane-home/logs"));
  }
}

}  // namespace
}  // namespace korvane
