/*
 * Checks how log lines are built, escaped, written, limited and pruned. The formatting tests
 * compare strings made from a fixed moment, while the logger tests write through a real descriptor
 * in a temporary folder, close it and read the file back. DailyLogBound is first driven by hand
 * with chosen times, where admit returns the text that would reach the file, and then through two
 * loggers that share one bound. The last tests cover the removal of old day logs and the paths
 * derived from the home folder and the start date.
 */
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
#include "platform/local_time.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A fixed local time, 2021/01/12 07:05:09. tm counts years from 1900 and months from 0, and the
// daylight flag is left at 0, so callers that pass the result to mktime set it to -1 first.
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
  // The prefix is joined to the date with nothing between, so any space has to come from the
  // prefix itself. A line feed is added only when the message does not already end in one: "x"
  // gains one, while "two\n\n" keeps its two and gets no third.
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
  // A list prints as its items in brackets with single spaces between, so inside "[%s]" the
  // brackets double and an empty list gives [[]]. With no values a placeholder stays in the text
  // as it is.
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

// Gives each test an empty folder of its own and removes it with its contents afterwards, so files
// of one test cannot affect another.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new folder of our own: create_directory fails on a name that exists already.
    std::random_device random;
    do {
      dir_ = fs::temp_directory_path() / ("korvane-log-" + std::to_string(random()));
    } while (!fs::create_directory(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads in binary mode, so line ends are compared as they were written, without translation on
  // Windows.
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

// Counts the places where needle starts, overlaps included, because the search goes on one byte
// after each hit: "aa" is found twice in "aaa". The needle must not be empty, since an empty one
// matches at every position.
size_t test_count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

using LoggerTest = TempDir;

TEST_F(LoggerTest, ConcurrentLinesKeepTheirOwnPrefixes) {
  const fs::path file = dir_ / "lines.log";
  const Result<int> opened = platform::openLogFile(utf8FromPath(file));
  ASSERT_TRUE(opened.ok()) << opened.status().text();
  const int fd = opened.value();
  Logger logger("", fd);
  constexpr int kLines = 2000;
  // Both threads use the same logger and descriptor, and the prefix travels with each call, so
  // neither thread can change the other's.
  auto writer = [&](const char* prefix, const char* tag) {
    for (int i = 0; i < kLines; ++i) logger.writeLine(prefix, tag);
  };
  std::thread a(writer, "udp: ", "from-udp");
  std::thread b(writer, "webSocket: ", "from-ws");
  a.join();
  b.join();
  // Comes after both joins, as the writers use the descriptor until they end.
  platform::closeLogFile(fd);

  std::istringstream lines(read(file));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // The two ends must belong to the same writer, so a line with the prefix of one thread and the
    // text of the other matches neither test.
    const bool udp = line.starts_with("udp: ") && line.ends_with(" from-udp");
    const bool ws = line.starts_with("webSocket: ") && line.ends_with(" from-ws");
    ASSERT_TRUE(udp || ws) << line;
  }
  // Catches what the loop cannot see: a lost line, or two lines run together that still start and
  // end correctly.
  EXPECT_EQ(count, 2 * kLines);
}

TEST_F(LoggerTest, HostLoggerAddsItsTagAfterTheLinePrefix) {
  const fs::path file = dir_ / "host.log";
  const Result<int> opened = platform::openLogFile(utf8FromPath(file));
  ASSERT_TRUE(opened.ok()) << opened.status().text();
  const int fd = opened.value();
  Logger host("webview:\t", fd);
  host.Printf("navigated to %s", {"index.html"});
  platform::closeLogFile(fd);
  const std::string text = read(file);
  // Only the two ends are compared, because the time between them is that of the run.
  EXPECT_TRUE(text.starts_with("webview:\t")) << text;
  EXPECT_TRUE(text.ends_with(" navigated to index.html\n")) << text;
}

TEST(LogEscape, ControlCharactersOfPayloadsAreEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"forged line", "hi\nwebSocket: 2021/01/12 07:05:09 接收到消息: [x]", "hi\\nwebSocket: 2021/01/12 07:05:09 接收到消息: [x]"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"NUL and escape", std::string("\0\x1b[2J", 5), "\\x00\\x1b[2J"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"invalid bytes", "a\xff\xfe\xc3(", "a\\xff\\xfe\\xc3("},
      {"cut UTF-8", "\xe4\xbf", "\\xe4\\xbf"},
      {"C1 control", "\xc2\x85\xc2\x9b", "\\u0085\\u009b"},
      {"text unchanged", "{\"fileContent\":\"保存\\n\"} \xc2\xa0 \xf0\x9f\x98\x80", "{\"fileContent\":\"保存\\n\"} \xc2\xa0 \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLogText(c.text), c.logged) << c.name;
}

using LoggerFileTest = TempDir;

TEST_F(LoggerFileTest, OneLoggedMessageIsOneLine) {
  const fs::path file = dir_ / "payloads.log";
  const Result<int> opened = platform::openLogFile(utf8FromPath(file));
  ASSERT_TRUE(opened.ok()) << opened.status().text();
  const int fd = opened.value();
  Logger logger("", fd);
  const std::vector<std::string> payloads = {"a\nwebSocket: forged", std::string("\0\0\xff\xfe", 4), "\r\n\r\n"};
  for (const auto& p : payloads) logger.writeLine("webSocket: ", formatMessage("接收到消息: [%s]", {p}));
  logger.writeLine("websocket: ", "发送消息给客户端发生错误: [x]\n");  // a format's own line end stays
  // Has the same descriptor as the first logger, so its line lands after theirs.
  Logger host("webview:\t", fd);
  // The inner line feed has to be escaped, while the last one is kept as the end of the line.
  host.Print("console says\nmore\n");
  platform::closeLogFile(fd);

  std::istringstream lines(read(file));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Three payloads, one message with its own line end and one host line make five. An unescaped
  // line feed would raise the number, and the indexes below rely on it.
  ASSERT_EQ(got.size(), payloads.size() + 2) << read(file);
  EXPECT_TRUE(got[0].ends_with("接收到消息: [a\\nwebSocket: forged]")) << got[0];
  EXPECT_TRUE(got[1].ends_with("接收到消息: [\\x00\\x00\\xff\\xfe]")) << got[1];
  EXPECT_TRUE(got[2].ends_with("接收到消息: [\\r\\n\\r\\n]")) << got[2];
  EXPECT_TRUE(got[4].ends_with(" console says\\nmore")) << got[4];
}

// A moment in January 2021 as local time. The flag -1 lets mktime work out daylight saving, so the
// hour is right in any zone and day 13 at 0:00:01 is just past local midnight.
std::time_t at(int day, int hour, int minute, int second) {
  std::tm tm = moment();
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(LogBound, PastTheDailyLimitLinesAreCountedOnceAMinuteUntilTheNextDay) {
  DailyLogBound bound(100);
  // No file is behind descriptor -1; the test only looks at what admit returns.
  bound.attach(-1, 40, at(12, 10, 0, 0));  // 40 bytes already in today's file
  const std::string line(30, 'x');
  struct Step {
    std::time_t now;
    const char* what;
    std::string expected;  // what reaches the file; "notice" and "count N" stand for the log's own lines
  };
  // Expected lines go through the same local time conversion, so they match in any time zone.
  const auto notice = [](std::time_t t) {
    return formatLine("log: ", platform::localTime(t), "今日日志已达上限 [100] 字节, 之后的行只计数不写入");
  };
  const auto count = [](std::time_t t, int n) {
    return formatLine("log: ", platform::localTime(t), "未写入的日志行: [" + std::to_string(n) + "]");
  };
  // Reaching 100 exactly is still allowed: 40 + 30 + 30. The line that would pass it is replaced
  // by the notice and is itself the first one counted, so the report 60 seconds after the notice
  // says 4, including the line that triggers it. Each report starts the count again. On the next
  // day the new line is written, so the count before it covers only the one from 23:59:59.
  const std::vector<Step> steps = {
      {at(12, 10, 0, 1), "written: 70 of 100", line},
      {at(12, 10, 0, 2), "written: 100 of 100", line},
      {at(12, 10, 0, 3), "over: the notice only", notice(at(12, 10, 0, 3))},
      {at(12, 10, 0, 30), "counted", ""},
      {at(12, 10, 1, 2), "counted", ""},
      {at(12, 10, 1, 3), "a minute on: the count", count(at(12, 10, 1, 3), 4)},
      {at(12, 10, 1, 4), "counted again", ""},
      {at(12, 23, 59, 58), "hours later: the count", count(at(12, 23, 59, 58), 2)},
      {at(12, 23, 59, 59), "counted", ""},
      {at(13, 0, 0, 1), "next day: the last count, then the line", count(at(13, 0, 0, 1), 1) + line},
      {at(13, 0, 0, 2), "written", line},
  };
  // admit carries its state from call to call, so the steps work only in this order.
  for (const auto& s : steps) EXPECT_EQ(bound.admit(line, s.now), s.expected) << s.what;
}

TEST(LogBound, WhileTheDiskIsShortOfRoomLinesAreCountedUntilItHasRoomAgain) {
  DailyLogBound bound(1000);
  bound.attach(-1, 0, at(12, 10, 0, 0));
  const std::string line(10, 'x');
  const std::string notice = formatLine("log: ", platform::localTime(at(12, 10, 0, 2)),
                                        "磁盘剩余空间不足 [67108864] 字节, 之后的行只计数不写入");
  // The count is 3 because the line that brought the notice was held back as well, along with the
  // two after it.
  const std::string count = formatLine("log: ", platform::localTime(at(12, 10, 0, 9)), "未写入的日志行: [3]");
  EXPECT_EQ(bound.admit(line, at(12, 10, 0, 1), false), line);
  // The last argument tells admit that the disk is short of room; the daily limit of 1000 is
  // nowhere near.
  EXPECT_EQ(bound.admit(line, at(12, 10, 0, 2), true), notice);
  EXPECT_EQ(bound.admit(line, at(12, 10, 0, 3), true), "");
  EXPECT_EQ(bound.admit(line, at(12, 10, 0, 4), true), "");
  EXPECT_EQ(bound.admit(line, at(12, 10, 0, 9), false), count + line) << "room again: the count, then the line";
}

TEST_F(LoggerFileTest, TheBoundIsSharedByTheLoggersOfTheFileAndLimitsItsSize) {
  const fs::path file = dir_ / "bounded.log";
  const Result<int> opened = platform::openLogFile(utf8FromPath(file));
  ASSERT_TRUE(opened.ok()) << opened.status().text();
  const int fd = opened.value();
  // Declared before the loggers, which keep a pointer to it, so it is destroyed after them.
  DailyLogBound bound(2000);
  bound.attach(fd, 0, std::time(nullptr));
  Logger mainLog("", fd, &bound);
  Logger host("webview:\t", fd, &bound);
  const std::string initWebSocketAnswer(300, 'c');
  // One round offers about 391 bytes, 355 from the first logger and 36 from the host, so five
  // rounds fill 1955 and the sixth long line brings the notice.
  for (int i = 0; i < 1000; ++i) {
    mainLog.writeLine("webSocket: ", formatMessage("发送给客户端：[%s]\n", {initWebSocketAnswer}));
    host.Print("loaded");
  }
  platform::closeLogFile(fd);
  const std::string text = read(file);
  EXPECT_LE(text.size(), 2000u + 200u) << "the limit and one notice line";
  EXPECT_EQ(test_count(text, "之后的行只计数不写入"), 1u);
  // The notice has to be the very last line, so even a short host line that would still fit under
  // 2000 is held back. This relies on the loop ending within a minute, as a count line would
  // follow after that.
  EXPECT_TRUE(text.ends_with("之后的行只计数不写入\n")) << text.substr(text.size() - 200);

  // Another descriptor (standard error after the log switch) is not bounded by the file's bound.
  EXPECT_FALSE(bound.covers(2));
}

using PruneTest = TempDir;

TEST_F(PruneTest, RemovesOnlyTheOldestDayLogsAndNeverAKeptOne) {
  // Far enough back that all the times derived from it lie in the past.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  // 22 day logs aged one hour apart.
  for (int i = 0; i < 22; ++i) {
    const fs::path p = dir_ / ("2020" + std::to_string(1000 + i) + ".log");
    // The temporary stream is closed at the end of this statement, so the write time set next is
    // not overwritten by a later flush.
    std::ofstream(p) << i;
    fs::last_write_time(p, base + std::chrono::hours(i + 1));
  }
  // Older than all of them: what is not a day's log, and the running instance's and today's files.
  struct Other {
    const char* name;
    bool directory;
  };
  // By age these would go first, so each one survives only because of its name, its being a folder
  // or its place in the list of kept files.
  for (const Other& o : {Other{"notes.txt", false}, Other{"20200101.log.gz", false}, Other{"1.log", false},
                         Other{"20200102.log", true}, Other{"20191231.log", false}, Other{"20201212.log", false}}) {
    const fs::path p = dir_ / o.name;
    if (o.directory) {
      fs::create_directory(p);
      // Windows' C runtime sets no folder times; a folder's age changes nothing here.
      std::error_code cannot;
      fs::last_write_time(p, base, cannot);
    } else {
      std::ofstream(p) << "x";
      fs::last_write_time(p, base);
    }
  }

  // The kept files are given by bare name, not by path.
  deleteOldest(dir_.string(), {"20191231.log", "20201212.log"});

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  // Entries that may not be removed still count: 28 less the nine removed leaves 19.
  EXPECT_EQ(left.size(), static_cast<size_t>(MaxLogFileSize - 1));
  for (const char* kept : {"notes.txt", "20200101.log.gz", "1.log", "20200102.log", "20191231.log", "20201212.log"}) {
    EXPECT_TRUE(left.count(kept)) << kept;
  }
  // 28 entries: the nine oldest day logs go.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(left.count("2020" + std::to_string(1000 + i) + ".log")) << i;
  // The tenth oldest log is the first to stay.
  EXPECT_TRUE(left.count("20201009.log"));
}

TEST_F(PruneTest, LeavesADirectoryBelowTheLimitAlone) {
  // Already at the number that pruning leaves behind, so with no kept names the count alone must
  // spare these files.
  for (int i = 0; i < MaxLogFileSize - 1; ++i) std::ofstream(dir_ / (std::to_string(20200100 + i) + ".log")) << i;
  deleteOldest(dir_.string(), {});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), MaxLogFileSize - 1);
  deleteOldest((dir_ / "missing").string(), {});  // no directory: nothing happens
}

TEST(Paths, DataDirectoryUnderTheHomeAndTheStartDate) {
  // Made from local time, so the file name below shows the 12th in any zone.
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

  // A missing home folder, null or empty, gives paths relative to the working directory. The cast
  // gives both list elements the same type, which the loop needs.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    const Paths relative = computePaths(unset, t);
    EXPECT_EQ(relative.UserHomeDir, "");
    EXPECT_EQ(relative.RootPath, "korvane-home");
    EXPECT_EQ(fs::path(relative.LoggerFilePath), fs::path("korvane-home/logs"));
  }
}

}  // namespace
}  // namespace korvane
