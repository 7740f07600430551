#include "common/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "utils/files.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr int kStandardError = 2;
constexpr const char* kHostPrefix = "webview:\t";

// Lines held beyond this size are written at once, so that a long batch stays bounded.
constexpr size_t kHeldLimit = 64 * 1024;
thread_local bool holdsLines = false;

// Where the main logger writes before InitLogger, and the chosen destination after it.
int logOutput = kStandardError;

Logger& mainLogger() {
  static Logger logger("", kStandardError);
  return logger;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // lines are lost without notice
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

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
        out += next->text();
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string formatLine(std::string_view prefix, const std::tm& local, std::string_view message) {
  char stamp[32];
  const int n = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line;
  line.reserve(prefix.size() + static_cast<size_t>(n) + message.size() + 1);
  line.append(prefix).append(stamp, static_cast<size_t>(n)).append(message);
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void Logger::writeLine(std::string_view prefix, std::string_view message) {
  const std::tm now = localTime(std::time(nullptr));
  std::lock_guard lock(mutex_);
  std::string fullPrefix(prefix);
  fullPrefix += prefix_;
  emit(formatLine(fullPrefix, now, message));
}

void Logger::emit(std::string_view text) {
  if (held_.empty() && !holdsLines) {
    writeAll(fd_, text);
    return;
  }
  held_.append(text);
  if (holdsLines && held_.size() < kHeldLimit) return;
  writeAll(fd_, held_);
  held_.clear();
}

void Logger::flush() {
  std::lock_guard lock(mutex_);
  writeAll(fd_, held_);
  held_.clear();
}

void Logger::setDestination(int fd) {
  std::lock_guard lock(mutex_);
  // Held lines finish at the destination they were written for.
  writeAll(fd_, held_);
  held_.clear();
  fd_ = fd;
}

Logger& InitLogger(bool isWriteToFile) {
  if (isWriteToFile) {
    const Paths& p = paths();
    makeDirectories(p.LoggerFilePath, 0766);
    const std::string file = joinPath(p.LoggerFilePath, p.fileName);
    // Shared append; a failed open leaves a descriptor on which every write fails.
    logOutput = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0766);
    deleteOldest(p.LoggerFilePath, file);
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
    message.append(errMsg.substr(0, at)).append(err).append(errMsg.substr(at + 2));
  }
  message += '\n';
  mainLogger().writeLine(prefix, message);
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
  return std::make_unique<Logger>(kHostPrefix, logOutput);
}

void deleteOldest(const std::string& dir, const std::string& keep) {
  std::error_code ec;
  struct Entry {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Entry> files;
  size_t entries = 0;
  const fs::path keepName = fs::path(keep).filename();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    ++entries;
    std::error_code statError;
    if (!it->is_regular_file(statError) || it->path().filename() == keepName) continue;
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
