/*
 * Creates directory chains, replaces files whole and reads them back. A replacement is first
 * written to a neighbour whose name is path plus ".tmp"; temporaryFileOf gives that name both to
 * the writer and to the removal of a leftover. The replacing and reading functions return their
 * error as text and close the descriptor once the open has succeeded.
 */
#include "utils/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/errors.h"

namespace korvane {

bool makeDirectories(const std::string& path, mode_t mode) {
  std::string partial;
  for (const auto& part : std::filesystem::path(path)) {
    partial = (std::filesystem::path(partial) / part).string();
    // EEXIST also comes back when a plain file has that name, so the stat at the end decides
    // whether path really is a directory.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string temporaryFileOf(const std::string& path) {
  return path + ".tmp";
}

void removeStaleTemporary(const std::string& path) {
  ::unlink(temporaryFileOf(path).c_str());
}

std::string replaceFileAtomically(const std::string& path, const std::string& content, mode_t mode) {
  const std::string temporary = temporaryFileOf(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return failure("open", temporary, errno);
  std::string error;
  // A write may take only part of the bytes; the loop goes on from the offset reached.
  for (size_t written = 0; written < content.size() && error.empty();) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = failure("write", temporary, errno);
    else
      written += static_cast<size_t>(n);
  }
  // Synced before the rename, so that path is not switched to content still held only in memory.
  if (error.empty() && ::fsync(fd) != 0) error = failure("sync", temporary, errno);
  if (::close(fd) != 0 && error.empty()) error = failure("close", temporary, errno);
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = failure("rename", path, errno);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

std::string readWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("open", path, errno);
  // Cleared after the open: a failed open leaves the caller's text alone, a failed read leaves the
  // part read so far.
  text.clear();
  char buffer[65536];
  std::string error;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = failure("read", path, errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

}  // namespace korvane
