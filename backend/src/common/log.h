#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_bound.h"
#include "common/log_line.h"
#include "platform/status.h"

namespace korvane {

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

// A thread that handles many short events (the I/O thread) may hold its lines and write them in
// one call at the end of a batch: lines stay in order with every other thread's (a line from a
// thread that does not hold writes the held ones first), and FlushLogLines writes them.
void HoldLogLines(bool hold);
void FlushLogLines();

void Error(std::string_view prefix, std::string_view errMsg, std::string_view err);
// A failure's "step: reason" in place of %w.
void Error(std::string_view prefix, std::string_view errMsg, const Status& err);
void Info(std::string_view prefix, std::string_view infoMsg, std::initializer_list<LogArg> values = {});

// The tray's log switch: off sends main-logger lines to standard error, on back to the
// destination InitLogger chose.
void SwitchLogOff();
void SwitchLogOn();

// The window host's own logger, always writing to the destination InitLogger chose.
std::unique_ptr<Logger> NewHostLogger();

// A day's log file name: eight digits and ".log".
bool isDayLogName(std::string_view name);

// Removes the oldest day logs of dir (by modification time; never a name in `keep`, nothing else
// but regular files named like a day's log) until it holds fewer than MaxLogFileSize entries.
// Does nothing below the limit or when dir cannot be listed.
void deleteOldest(const std::string& dir, const std::vector<std::string>& keep);

}  // namespace korvane
