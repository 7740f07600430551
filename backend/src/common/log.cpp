#include "common/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr int kStandardError = platform::kStandardErrorHandle;
constexpr const char* kHostPrefix = "webview:\t";

// Lines held beyond this size are written at once, so that a long batch stays bounded.
constexpr size_t kHeldLimit = 64 * 1024;
thread_local bool holdsLines = false;

// Where the main logger writes before InitLogger, and the chosen destination after it.
int logOutput = kStandardError;

Logger& mainLogger() {
  static Logger logger("", kStandardError, &logFileBound());
  return logger;
}

constexpr std::time_t kCountInterval = 60;
constexpr std::time_t kDiskCheckInterval = 5;

int dayOf(std::time_t t) {
  const std::tm tm = platform::localTime(t);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte starts none.
size_t utf8Length(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const size_t left = text.size() - i;
  const auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && at(k) >= lo && at(k) <= hi;
  };
  const unsigned char b0 = at(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

}  // namespace

std::string escapeLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII, most of every line, is copied a run at a time.
    const size_t runStart = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) < 0x7F) {
      ++i;
    }
    out.append(text.substr(runStart, i - runStart));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8Length(text, i);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n <= 1) {
      // C0 controls, DEL and bytes that start no UTF-8 sequence.
      out.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 controls (U+0080 to U+009F); a terminal reads some of them as commands.
      const auto cp = static_cast<unsigned char>(text[i + 1]);
      out.append("\\u00").append(1, kHex[cp >> 4]).append(1, kHex[cp & 0xF]);
    } else {
      out.append(text.substr(i, n));
    }
    i += n == 0 ? 1 : n;
  }
  return out;
}

void DailyLogBound::setLimit(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
}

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

LogArg::LogArg(const std::vector<std::string>& list) {
  text_ = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) text_ += ' ';
    text_ += list[i];
  }
  text_ += ']';
}

std::string formatMessage(std::string_view format, std::initializer_list<LogArg> values) {
  std::string out;
  out.reserve(format.size() + 64);
  const auto* next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char verb = format[i + 1];
      if (verb == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((verb == 'd' || verb == 's') && next != values.end()) {
        out += escapeLogText(next->text());
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {

// "YYYY/MM/DD HH:MM:SS " of local.
std::string_view formatStamp(const std::tm& local, std::array<char, 32>& text) {
  const int n = std::snprintf(text.data(), text.size(), "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return {text.data(), static_cast<size_t>(n)};
}

// The stamp of t, worked out once a second on each thread: a busy second logs thousands of lines.
std::string_view stampOf(std::time_t t) {
  thread_local std::time_t stampedAt = -1;
  thread_local std::array<char, 32> text{};
  thread_local std::string_view stamp;
  if (t != stampedAt) {
    stamp = formatStamp(platform::localTime(t), text);
    stampedAt = t;
  }
  return stamp;
}

std::string composeLine(std::string_view prefix, std::string_view prefix2, std::string_view stamp,
                        std::string_view message) {
  std::string line;
  line.reserve(prefix.size() + prefix2.size() + stamp.size() + message.size() + 1);
  line.append(prefix).append(prefix2).append(stamp).append(message);
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

}  // namespace

std::string formatLine(std::string_view prefix, const std::tm& local, std::string_view message) {
  std::array<char, 32> text{};
  return composeLine(prefix, {}, formatStamp(local, text), message);
}

void Logger::writeLine(std::string_view prefix, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  const std::string line = composeLine(prefix, prefix_, stampOf(now), message);
  std::lock_guard lock(mutex_);
  emitText(bound_ != nullptr && bound_->covers(fd_) ? bound_->pass(line, now) : line);
}

void Logger::Print(std::string_view message) {
  const bool endsLine = !message.empty() && message.back() == '\n';
  std::string text = escapeLogText(endsLine ? message.substr(0, message.size() - 1) : message);
  if (endsLine) text += '\n';
  writeLine({}, text);
}

void Logger::emitText(std::string_view text) {
  if (held_.empty() && !holdsLines) {
    platform::writeAll(fd_, text);
    return;
  }
  held_.append(text);
  if (holdsLines && held_.size() < kHeldLimit) return;
  platform::writeAll(fd_, held_);
  held_.clear();
}

void Logger::flush() {
  std::lock_guard lock(mutex_);
  platform::writeAll(fd_, held_);
  held_.clear();
}

void Logger::setDestination(int fd) {
  std::lock_guard lock(mutex_);
  // Held lines finish at the destination they were written for.
  platform::writeAll(fd_, held_);
  held_.clear();
  fd_ = fd;
}

Logger& InitLogger(bool isWriteToFile) {
  if (isWriteToFile) {
    const Paths& p = paths();
    // Neither a missing folder nor a file that cannot be opened is reported: the log has no
    // other place to tell it, and the program runs on with its lines lost.
    (void)platform::makeDirectories(p.LoggerFilePath, 0766);
    const std::string file = joinPath(p.LoggerFilePath, p.fileName);
    // Shared append, in bytes; a failed open leaves a handle on which every write fails.
    const Result<int> opened = platform::openLogFile(file);
    logOutput = opened.ok() ? opened.value() : platform::kNoHandle;
    // What the file holds already counts towards today's bound (it is named after today).
    const Result<uint64_t> size = platform::logFileSize(logOutput);
    logFileBound().attach(logOutput, size.ok() ? size.value() : 0, std::time(nullptr));
  } else {
    logOutput = kStandardError;
  }
  mainLogger().setDestination(logOutput);
  return mainLogger();
}

int LogOutput() {
  return logOutput;
}

void HoldLogLines(bool hold) {
  holdsLines = hold;
  if (!hold) mainLogger().flush();
}

void FlushLogLines() {
  mainLogger().flush();
}

void Error(std::string_view prefix, std::string_view errMsg, std::string_view err) {
  std::string message;
  const size_t at = errMsg.find("%w");
  if (at == std::string_view::npos) {
    message = errMsg;
  } else {
    message.append(errMsg.substr(0, at)).append(escapeLogText(err)).append(errMsg.substr(at + 2));
  }
  message += '\n';
  mainLogger().writeLine(prefix, message);
}

void Error(std::string_view prefix, std::string_view errMsg, const Status& err) {
  Error(prefix, errMsg, err.text());
}

void Info(std::string_view prefix, std::string_view infoMsg, std::initializer_list<LogArg> values) {
  mainLogger().writeLine(prefix, formatMessage(infoMsg, values));
}

void SwitchLogOff() {
  mainLogger().setDestination(kStandardError);
}
void SwitchLogOn() {
  mainLogger().setDestination(logOutput);
}

std::unique_ptr<Logger> NewHostLogger() {
  return std::make_unique<Logger>(kHostPrefix, logOutput, &logFileBound());
}

void PruneLogs() {
  const Paths& p = paths();
  // Today's file and this instance's (named after its start date) both stay.
  char today[16];
  const std::tm now = platform::localTime(std::time(nullptr));
  std::strftime(today, sizeof today, "%Y%m%d.log", &now);
  deleteOldest(p.LoggerFilePath, {p.fileName, today});
}

bool isDayLogName(std::string_view name) {
  if (name.size() != 12 || !name.ends_with(".log")) return false;
  return std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

void deleteOldest(const std::string& dir, const std::vector<std::string>& keep) {
  std::error_code ec;
  struct Entry {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Entry> files;
  size_t entries = 0;
  for (fs::directory_iterator it(pathFromUtf8(dir), ec), end; !ec && it != end; it.increment(ec)) {
    ++entries;
    std::error_code statError;
    const std::string name = it->path().filename().string();
    if (!isDayLogName(name) || std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    if (!fs::is_regular_file(it->symlink_status(statError))) continue;
    const auto modified = it->last_write_time(statError);
    if (!statError) files.push_back({it->path(), modified});
  }
  if (ec || entries < static_cast<size_t>(MaxLogFileSize)) return;
  std::sort(files.begin(), files.end(),
            [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  for (const Entry& f : files) {
    if (entries < static_cast<size_t>(MaxLogFileSize)) break;
    if (fs::remove(f.path, ec)) --entries;
  }
}

}  // namespace korvane
