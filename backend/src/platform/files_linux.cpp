#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/errors.h"
#include "platform/files.h"

namespace korvane::platform {

namespace {

std::string failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + errorText(errno);
}

// Writes all of data; false with errno set when a write fails.
bool writeFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool makeDirectories(const std::string& path, FileMode mode) {
  std::string partial;
  for (const auto& part : std::filesystem::path(path)) {
    partial = (std::filesystem::path(partial) / part).string();
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string pathStatus(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? std::string() : failure("lstat", path);
}

std::string removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? std::string() : failure("remove", path);
}

std::string temporaryFileOf(const std::string& path) {
  return path + ".tmp";
}

void removeStaleTemporary(const std::string& path) {
  ::unlink(temporaryFileOf(path).c_str());
}

std::string replaceFileAtomically(const std::string& path, std::string_view content, FileMode mode) {
  const std::string temporary = temporaryFileOf(path);
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return failure("open", temporary);
  std::string error;
  if (!writeFully(fd, content)) error = failure("write", temporary);
  if (error.empty() && ::fsync(fd) != 0) error = failure("sync", temporary);
  if (::close(fd) != 0 && error.empty()) error = failure("close", temporary);
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = failure("rename", path);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

std::string readWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("open", path);
  text.clear();
  char buffer[65536];
  std::string error;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = failure("read", path);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

std::string writeUserOnlyFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("open", path);
  std::string error;
  // An older file may have been created with wider rights.
  if (::fchmod(fd, 0600) != 0) error = failure("chmod", path);
  if (error.empty() && !writeFully(fd, content)) error = failure("write", path);
  if (::close(fd) != 0 && error.empty()) error = failure("close", path);
  return error;
}

int openLogFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0766);
}

void writeAll(int handle, std::string_view data) {
  writeFully(handle, data);  // lines are lost without notice
}

void closeLogFile(int handle) {
  if (handle >= 0 && handle != kStandardErrorHandle) ::close(handle);
}

uint64_t logFileSize(int handle) {
  struct stat st {};
  return ::fstat(handle, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::optional<uint64_t> freeDiskBytes(int handle) {
  struct statvfs disk {};
  if (::fstatvfs(handle, &disk) != 0) return std::nullopt;
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

namespace {

Status statusOf(const char* what, const std::string& path, int code = errno) {
  return Status::failure(std::string(what) + " " + path, errorText(code));
}

}  // namespace

Result<bool> pathExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return statusOf("stat", path);
}

Status createDirectories(const std::string& path, FileMode mode) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(path)) {
    partial /= part;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) continue;
    return statusOf("mkdir", partial.string());
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return statusOf("mkdir", path);
  if (!S_ISDIR(st.st_mode)) return statusOf("mkdir", path, ENOTDIR);
  return {};
}

Status writeFile(const std::string& path, std::string_view content, FileMode mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return statusOf("open", path);
  if (!writeFully(fd, content)) {
    const int code = errno;
    ::close(fd);
    return statusOf("write", path, code);
  }
  if (::close(fd) != 0) return statusOf("close", path);
  return {};
}

Status setFileTimes(const std::string& path, std::time_t time) {
  const timespec times[2] = {{time, 0}, {time, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return statusOf("chtimes", path);
  return {};
}

Status removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Status::failure("remove " + path, ec.message());
  return {};
}

}  // namespace korvane::platform
