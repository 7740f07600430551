#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/status.h"

namespace korvane {

// One value for a %d or %s placeholder. A list given to %s prints as "[a b]".
class LogArg {
 public:
  template <typename T>
  requires std::is_integral_v<T> LogArg(T v)
      : text_(std::to_string(v)) {}           // NOLINT(google-explicit-constructor)
  LogArg(std::string_view s) : text_(s) {}    // NOLINT(google-explicit-constructor,modernize-pass-by-value)
  LogArg(const char* s) : text_(s) {}         // NOLINT(google-explicit-constructor)
  LogArg(const std::string& s) : text_(s) {}  // NOLINT(google-explicit-constructor,modernize-pass-by-value)
  LogArg(const std::vector<std::string>& list);  // NOLINT(google-explicit-constructor)

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Fills %d and %s in order; "%%" is a percent sign. A placeholder without a value stays as it is.
// Values are written through escapeLogText.
std::string formatMessage(std::string_view format, std::initializer_list<LogArg> values);

// Logged payloads come from consoles and boards: their control characters are written as escapes
// (\n, \r, \t, \x00 for the other C0 bytes and DEL, \u0085 for C1 characters) and bytes that are
// not UTF-8 as \xff, so that one message is one line and the file stays UTF-8.
std::string escapeLogText(std::string_view text);

// 256 MiB: what one log file may take per local day.
constexpr uint64_t kDailyLogLimit = 256ULL << 20;
// The free space the log leaves on its disk (the configuration is saved there too).
constexpr uint64_t kLogDiskReserve = 64ULL << 20;

// Bounds what a log file takes per local day, and keeps kLogDiskReserve free on its disk. Past
// the limit, or while the disk is short of room, lines are counted instead of written: one line
// says so, then one line at most once a minute tells how many were left out (written with the
// next line that arrives after the minute, when the day changes, or when writing resumes). The
// next day writes again. Lines of every logger that writes to the file pass through it.
class DailyLogBound {
 public:
  explicit DailyLogBound(uint64_t limit = kDailyLogLimit) : limit_(limit) {}

  void setLimit(uint64_t bytes);
  // The file and the bytes it already holds at `now` (a second start appends to the same file).
  void attach(int fd, uint64_t bytesToday, std::time_t now);
  bool covers(int fd) const { return fd >= 0 && fd == fd_; }

  // What goes to the file for this line at `now`: the line, preceded by a count line when one is
  // due, a count line alone, or nothing.
  std::string admit(std::string_view line, std::time_t now, bool diskLow = false);
  // admit() and the write, in one step so that lines of several loggers keep their order.
  void write(std::string_view line, std::time_t now);
  // admit() with the disk check of write(), for a logger that writes the text itself.
  std::string pass(std::string_view line, std::time_t now);

 private:
  std::mutex mutex_;
  uint64_t limit_;
  int fd_ = -1;
  int day_ = -1;  // year * 10000 + month * 100 + day, local
  uint64_t written_ = 0;
  bool limitReached_ = false;  // today
  bool suppressing_ = false;   // lines are being counted, not written
  uint64_t leftOut_ = 0;       // lines not written since the last count line
  std::time_t lastReport_ = 0;
  bool diskLow_ = false;
  std::time_t lastDiskCheck_ = 0;
};

// The bound of the process's log file (tests lower its limit).
DailyLogBound& logFileBound();

// prefix + "YYYY/MM/DD HH:MM:SS " + message + line feed unless the message ends with one.
std::string formatLine(std::string_view prefix, const std::tm& local, std::string_view message);

// A logger writes whole lines to a file descriptor, one write per line, under its lock.
class Logger {
 public:
  // Lines to a file that `bound` covers pass through it.
  Logger(std::string prefix, int fd, DailyLogBound* bound = nullptr)
      : prefix_(std::move(prefix)), fd_(fd), bound_(bound) {}

  // A line with this call's prefix followed by the logger's own.
  void writeLine(std::string_view prefix, std::string_view message);
  // A whole message from elsewhere: escaped like a value, but for the line feed that ends it.
  void Print(std::string_view message);
  void Printf(std::string_view format, std::initializer_list<LogArg> values) {
    writeLine({}, formatMessage(format, values));
  }
  void setDestination(int fd);
  // Writes the lines held for the holding thread (see HoldLogLines).
  void flush();

 private:
  // Writes text after the held lines, or holds it too when the calling thread holds lines.
  void emitText(std::string_view text);

  std::string held_;  // whole lines, in the order they were written
  std::mutex mutex_;
  std::string prefix_;
  int fd_;
  DailyLogBound* bound_;
};

constexpr int MaxLogFileSize = 20;

// Starts the main logger: with isWriteToFile, opens <logs>/<start date>.log for appending;
// otherwise writes to standard error. Pruning is a separate step (PruneLogs).
Logger& InitLogger(bool isWriteToFile);

// Prunes the log directory of the process's paths. Only the instance that passed the
// single-instance guard calls it: a refused second start must not touch the running one's logs.
void PruneLogs();

// The destination chosen at start: the log file, or standard error.
int LogOutput();

// A thread that handles many short events (the I/O thread) may hold its lines and write them in
// one call at the end of a batch: lines stay in order with every other thread's (a line from a
// thread that does not hold writes the held ones first), and FlushLogLines writes them.
void HoldLogLines(bool hold);
void FlushLogLines();

void Error(std::string_view prefix, std::string_view errMsg, std::string_view err);
// A failure's "step: reason" in place of %w.
void Error(std::string_view prefix, std::string_view errMsg, const Status& err);
void Info(std::string_view prefix, std::string_view infoMsg, std::initializer_list<LogArg> values = {});

// The tray's log switch: off sends main-logger lines to standard error, on back to LogOutput().
void SwitchLogOff();
void SwitchLogOn();

// The window host's own logger, always writing to LogOutput().
std::unique_ptr<Logger> NewHostLogger();

// A day's log file name: eight digits and ".log".
bool isDayLogName(std::string_view name);

// Removes the oldest day logs of dir (by modification time; never a name in `keep`, nothing else
// but regular files named like a day's log) until it holds fewer than MaxLogFileSize entries.
// Does nothing below the limit or when dir cannot be listed.
void deleteOldest(const std::string& dir, const std::vector<std::string>& keep);

}  // namespace korvane
