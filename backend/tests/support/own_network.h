#pragma once

// What the desktop tests share: a network namespace of the test's own, and waiting on a log.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/korvane_process.h"

namespace korvane::test {

// Root only: this process moves to a network namespace of its own with its loopback up, so that
// a console page it starts never reaches the machine's networks. Once per process.
inline bool ownNetworkNamespace() {
  static const bool done = [] {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    ::close(fd);
    return up;
  }();
  return done;
}

// The file's text once it holds needle `times` times, or nothing after the limit.
inline std::optional<std::string> waitForLog(const std::filesystem::path& file, const std::string& needle,
                                             size_t times = 1,
                                             std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::string text = readText(file);
    if (countOf(text, needle) >= times) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace korvane::test
