#include "core/channel_token.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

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

bool writeChannelToken(const std::string& path, const std::string& token) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // An older file may have been created with wider rights.
  bool ok = ::fchmod(fd, 0600) == 0;
  ok = ok && ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace korvane
