#pragma once

#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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
std::string formatMessage(std::string_view format, std::initializer_list<LogArg> values);

// prefix + "YYYY/MM/DD HH:MM:SS " + message + line feed unless the message ends with one.
std::string formatLine(std::string_view prefix, const std::tm& local, std::string_view message);

// A logger writes whole lines to a file descriptor, one write per line, under its lock.
class Logger {
 public:
  Logger(std::string prefix, int fd) : prefix_(std::move(prefix)), fd_(fd) {}

  // A line with this call's prefix followed by the logger's own.
  void writeLine(std::string_view prefix, std::string_view message);
  void Print(std::string_view message) { writeLine({}, message); }
  void Printf(std::string_view format, std::initializer_list<LogArg> values) {
    writeLine({}, formatMessage(format, values));
  }
  void setDestination(int fd);
  // Writes the lines held for the holding thread (see HoldLogLines).
  void flush();

 private:
  // Writes text after the held lines, or holds it too when the calling thread holds lines.
  void emit(std::string_view text);

  std::string held_;  // whole lines, in the order they were written
  std::mutex mutex_;
  std::string prefix_;
  int fd_;
};

constexpr int MaxLogFileSize = 20;

// Starts the main logger: with isWriteToFile, opens <logs>/<start date>.log for appending and
// prunes the directory; otherwise writes to standard error.
Logger& InitLogger(bool isWriteToFile);

// The destination chosen at start: the log file, or standard error.
int LogOutput();

// A thread that handles many short events (the I/O thread) may hold its lines and write them in
// one call at the end of a batch: lines stay in order with every other thread's (a line from a
// thread that does not hold writes the held ones first), and FlushLogLines writes them.
void HoldLogLines(bool hold);
void FlushLogLines();

void Error(std::string_view prefix, std::string_view errMsg, std::string_view err);
void Info(std::string_view prefix, std::string_view infoMsg, std::initializer_list<LogArg> values = {});

// The tray's log switch: off sends main-logger lines to standard error, on back to LogOutput().
void SwitchLogOff();
void SwitchLogOn();

// The window host's own logger, always writing to LogOutput().
std::unique_ptr<Logger> NewHostLogger();

// Removes the oldest regular files of dir (by modification time, never `keep`) until it holds
// fewer than MaxLogFileSize entries. Does nothing below the limit or when dir cannot be listed.
void deleteOldest(const std::string& dir, const std::string& keep);

}  // namespace korvane
