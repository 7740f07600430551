#include "common/log.h"

#include <algorithm>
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


}  // namespace

void Logger::writeLine(std::string_view prefix, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  const std::string line = formatLineNow(prefix, prefix_, now, message);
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
