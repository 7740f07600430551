/*
 * Runs test code and UDP sockets inside Linux network namespaces while the test's own thread stays
 * where it is. inNetns makes the switch on a short-lived thread, and UdpPeer uses it only to
 * create and bind its socket. A socket keeps the namespace it was created in, so sendTo and
 * receive can use fd_ from the caller's thread. The namespace must already exist under /run/netns.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"

namespace korvane::test {

// The lab script; its namespaces are named krv-*.
inline bool labAvailable() {
  return ::geteuid() == 0 && std::system("ip netns list >/dev/null 2>&1") == 0;
}

inline void netlab(const std::string& args) {
  const std::string command = std::string(kNetlab) + " " + args + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("netlab " + args + " failed");
}

// Runs f on a thread that has entered the network namespace; sockets it opens stay in there.
template <typename F>
auto inNetns(const std::string& ns, F f) {
  // setns changes only the calling thread, so launch::async is needed to get a separate one. get()
  // blocks until f is done, which keeps the captured references valid, and rethrows in the caller
  // what f or the switch threw.
  return std::async(std::launch::async,
                    [&] {
                      const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
                      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("setns " + ns);
                      ::close(fd);
                      return f();
                    })
      .get();
}

struct Datagram {
  std::vector<uint8_t> bytes;
  std::string from;         // address:port of the sender
  std::string destination;  // address the datagram was sent to
};

// A UDP socket bound to address:port in a namespace, seeing broadcasts and their destinations.
class UdpPeer {
 public:
  UdpPeer(const std::string& ns, const std::string& address, uint16_t port) {
    fd_ = inNetns(ns, [&] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      // Sending to a broadcast address needs SO_BROADCAST, and IP_PKTINFO makes the kernel attach
      // the destination that receive reads.
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(port);
      ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        throw std::runtime_error("bind " + address + " in " + ns + ": " + std::strerror(errno));
      }
      return fd;
    });
  }
  ~UdpPeer() { ::close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  void sendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }

  // The next datagram, or none within the limit.
  std::optional<Datagram> receive(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. The limit
    // must be above zero, since a zero SO_RCVTIMEO means no timeout.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t buffer[4096];
    char control[256];
    sockaddr_in from{};
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &msg, 0);
    // Any receive error gives nothing, not just the timeout, while an empty datagram (n is 0) is
    // still returned.
    if (n < 0) return std::nullopt;
    Datagram d;
    d.bytes.assign(buffer, buffer + n);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.from = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        d.destination = text;
      }
    }
    return d;
  }

 private:
  int fd_ = -1;
};

}  // namespace korvane::test
