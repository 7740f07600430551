#include "core/channel_token.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "common/errors.h"

namespace korvane {

std::string makeChannelToken() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no secure random source for the channel token");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

std::string writeChannelToken(const std::string& path, const std::string& token) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("open", path, errno);
  std::string error;
  // An older file may have been created with wider rights.
  if (::fchmod(fd, 0600) != 0) {
    error = failure("chmod", path, errno);
  } else if (const ssize_t n = ::write(fd, token.data(), token.size()); n != static_cast<ssize_t>(token.size())) {
    error = failure("write", path, n < 0 ? errno : EIO);
  }
  if (::close(fd) != 0 && error.empty()) error = failure("close", path, errno);
  return error;
}

}  // namespace korvane
