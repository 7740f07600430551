#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "platform/sockets.h"

namespace korvane::platform {

namespace {

sockaddr_in toSockaddr(const std::array<uint8_t, 4>& ip, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr, ip.data(), 4);
  return sa;
}

}  // namespace

std::string prepareListener(NativeSocket socket) {
  const int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? std::string()
                                                                             : errorText(errno);
}

std::string prepareDatagramSocket(NativeSocket socket) {
  // Linux reports a port-unreachable answer only on connected sockets: nothing to turn off.
  const int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? std::string()
                                                                             : errorText(errno);
}

bool openDatagramSocket(uint16_t port, NativeSocket& socket, std::string& error) {
  socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    error = errorText(errno);
    return false;
  }
  error = prepareDatagramSocket(socket);
  const sockaddr_in any = toSockaddr({0, 0, 0, 0}, port);
  if (error.empty() && ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    error = errorText(errno);
  }
  if (error.empty()) return true;
  ::close(socket);
  return false;
}

std::ptrdiff_t receiveDatagram(NativeSocket socket, std::span<uint8_t> buffer, DatagramSender& from,
                               std::string& error) {
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  // MSG_TRUNC gives the datagram's real length, so that an oversized one is an error, not a part.
  const ssize_t n = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (n < 0 || static_cast<size_t>(n) > buffer.size()) {
    error = errorText(n < 0 ? errno : EMSGSIZE);
    return -1;
  }
  std::memcpy(from.ip.data(), &sender.sin_addr, 4);
  from.port = ntohs(sender.sin_port);
  return n;
}

void sendDatagramTo(NativeSocket socket, const std::array<uint8_t, 4>& ip, uint16_t port,
                    std::span<const uint8_t> bytes) {
  const sockaddr_in sa = toSockaddr(ip, port);
  ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

bool parseIpv4(const std::string& text, std::array<uint8_t, 4>& ip) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  std::memcpy(ip.data(), &parsed, 4);
  return true;
}

}  // namespace korvane::platform
