#include "common/log_bound.h"

#include "common/log_line.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace korvane {

namespace {

constexpr std::time_t kCountInterval = 60;
constexpr std::time_t kDiskCheckInterval = 5;

int dayOf(std::time_t t) {
  const std::tm tm = platform::localTime(t);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

}  // namespace

void DailyLogBound::attach(int fd, uint64_t bytesToday, std::time_t now) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  day_ = dayOf(now);
  written_ = bytesToday;
  limitReached_ = false;
  suppressing_ = false;
  leftOut_ = 0;
}

std::string DailyLogBound::admit(std::string_view line, std::time_t now, bool diskLow) {
  const auto countLine = [&] {
    return formatLine("log: ", platform::localTime(now), formatMessage("未写入的日志行: [%d]", {leftOut_}));
  };
  std::string out;
  const int day = dayOf(now);
  if (day != day_) {
    // A new day: the count of the old one is told first, then lines are written again.
    if (leftOut_ > 0) out = countLine();
    day_ = day;
    written_ = 0;
    limitReached_ = false;
    suppressing_ = false;
    leftOut_ = 0;
  }
  if (written_ + line.size() > limit_) limitReached_ = true;
  if (!limitReached_ && !diskLow) {
    if (leftOut_ > 0) out += countLine();  // written again once the disk has room
    suppressing_ = false;
    leftOut_ = 0;
    written_ += line.size();
    out.append(line);
    return out;
  }
  if (!suppressing_) {
    suppressing_ = true;
    lastReport_ = now;
    out += formatLine("log: ", platform::localTime(now),
                      limitReached_
                          ? formatMessage("今日日志已达上限 [%d] 字节, 之后的行只计数不写入", {limit_})
                          : formatMessage("磁盘剩余空间不足 [%d] 字节, 之后的行只计数不写入", {kLogDiskReserve}));
  }
  ++leftOut_;
  if (now - lastReport_ >= kCountInterval) {
    out += countLine();
    leftOut_ = 0;
    lastReport_ = now;
  }
  return out;
}

void DailyLogBound::write(std::string_view line, std::time_t now) {
  const std::string out = pass(line, now);
  if (!out.empty()) platform::writeAll(fd_, out);
}

std::string DailyLogBound::pass(std::string_view line, std::time_t now) {
  std::lock_guard lock(mutex_);
  // The free space of the log's disk, looked at every few seconds rather than per line.
  if (now - lastDiskCheck_ >= kDiskCheckInterval || now < lastDiskCheck_) {
    // Unknown free space counts as room: the bound must not silence a log it cannot measure.
    const Result<uint64_t> free = platform::freeDiskBytes(fd_);
    diskLow_ = free.ok() && free.value() < kLogDiskReserve;
    lastDiskCheck_ = now;
  }
  return admit(line, now, diskLow_);
}

DailyLogBound& logFileBound() {
  static DailyLogBound bound;
  return bound;
}

}  // namespace korvane
