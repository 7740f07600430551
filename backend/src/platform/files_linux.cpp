/*
 * Implements the file operations with Linux system calls on raw descriptors. The first part serves
 * whole files, atomic replacement and the log; the second serves append-only records and ranged
 * reads. Writes of content go through one loop that finishes short writes, and errors are turned
 * into text from errno, so that text must be built before another call can change errno. Functions
 * that open a file for their own use close it before they return, while openLogFile and
 * openForAppend hand the descriptor to the caller.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
  // An empty view writes nothing and succeeds.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // Interrupted by a signal before a byte was written: the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// Creates one level at a time: "/a/b" tries "/", "/a" and "/a/b", and levels that exist already
// are passed over.
bool makeDirectories(const std::string& path, FileMode mode) {
  std::string partial;
  for (const auto& part : std::filesystem::path(path)) {
    partial = (std::filesystem::path(partial) / part).string();
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what a plain file of that name gives, so this last check decides. It follows
  // links: a link to a directory counts.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string pathStatus(const std::string& path) {
  struct stat st {};
  // A link whose target is gone still counts as present.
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
  // The bytes must be on the disk before the rename; otherwise a power loss could leave the new
  // name on incomplete content.
  if (error.empty() && ::fsync(fd) != 0) error = failure("sync", temporary);
  // Closes in every case, but an earlier error is the one reported.
  if (::close(fd) != 0 && error.empty()) error = failure("close", temporary);
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = failure("rename", path);
  // Until the rename succeeds path is untouched, so dropping the temporary file undoes the
  // attempt.
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

std::string readWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("open", path);
  // When the open fails text keeps its old value; after a read error it holds the part read so
  // far.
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
  // Content is written only once the rights are narrowed, so it does not lie under the older,
  // wider ones.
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
  // Skips the -1 of a failed open, and standard error, which belongs to the process.
  if (handle >= 0 && handle != kStandardErrorHandle) ::close(handle);
}

uint64_t logFileSize(int handle) {
  struct stat st {};
  return ::fstat(handle, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::optional<uint64_t> freeDiskBytes(int handle) {
  struct statvfs disk {};
  if (::fstatvfs(handle, &disk) != 0) return std::nullopt;
  // Blocks open to ordinary users times the block unit: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace korvane::platform

// Append-only record files.

namespace korvane::platform {

namespace {

Status failed(const char* step, const std::string& path) {
  return Status::failure(std::string(step) + " " + path, errorText(errno));
}

}  // namespace

Result<FileHandle> openForAppend(const std::string& path, FileMode mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return failed("open", path);
  return static_cast<FileHandle>(fd);
}

Status appendRecord(FileHandle file, std::string_view record) {
  // O_APPEND: each write goes to the end as a whole; the loop only finishes a short write.
  errno = 0;
  if (!writeFully(static_cast<int>(file), record)) {
    // errno was cleared first, so a write that returns zero without an error is told apart from a
    // real one.
    return Status::failure("write", errno != 0 ? errorText(errno) : "nothing written");
  }
  return {};
}

Result<uint64_t> sizeOfOpenFile(FileHandle file) {
  struct stat st {};
  if (::fstat(static_cast<int>(file), &st) != 0) return Status::failure("stat", errorText(errno));
  return static_cast<uint64_t>(st.st_size);
}

void closeFile(FileHandle file) {
  if (file != kNoFile) ::close(static_cast<int>(file));
}

Result<uint64_t> sizeOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed("stat", path);
  return static_cast<uint64_t>(st.st_size);
}

Status truncateFile(const std::string& path, uint64_t size) {
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) return failed("truncate", path);
  return {};
}

Result<std::string> readFileRange(const std::string& path, uint64_t offset, size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open", path);
  std::string text(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    // Each read names its own position: with offset 100 and 40 of 60 bytes read, the next asks for
    // 20 at 140.
    const ssize_t n = ::pread(fd, text.data() + got, maxBytes - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Built before close, which may change errno.
      const Status error = failed("read", path);
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Cuts off the zero filling that no read reached; an offset at or past the end gives an empty
  // text.
  text.resize(got);
  return text;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return failed("list", path);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only an errno that was zero beforehand
  // tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) return Status::failure("list " + path, errorText(code));
  return names;
}

}  // namespace korvane::platform
