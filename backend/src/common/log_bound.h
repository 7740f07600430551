#pragma once
// What the log may take of its disk: the daily size bound and the free space it leaves.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace korvane {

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

// The bound of the process's log file.
DailyLogBound& logFileBound();

}  // namespace korvane
