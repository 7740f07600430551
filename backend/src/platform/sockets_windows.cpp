#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <mswsock.h>

#include <cstring>
#include <mutex>

#include "platform/sockets.h"
#include "platform/windows_text.h"

namespace korvane::platform {

namespace {

sockaddr_in toSockaddr(const std::array<uint8_t, 4>& ip, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr, ip.data(), 4);
  return sa;
}

std::string lastSocketError() {
  return windowsErrorText(static_cast<unsigned long>(::WSAGetLastError()));
}

// Winsock must be started once per process before the first socket of our own (Asio starts it
// for its sockets).
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

std::string prepareListener(NativeSocket socket) {
  const BOOL on = TRUE;
  return ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0
             ? std::string()
             : lastSocketError();
}

std::string prepareDatagramSocket(NativeSocket socket) {
  const BOOL on = TRUE;
  if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return lastSocketError();
  }
  // Otherwise an ICMP port-unreachable after a send to a board that is gone makes the next
  // receive fail with WSAECONNRESET.
  BOOL report = FALSE;
  DWORD returned = 0;
  if (::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
                 nullptr) != 0) {
    return lastSocketError();
  }
  return {};
}

bool openDatagramSocket(uint16_t port, NativeSocket& socket, std::string& error) {
  startWinsock();
  // Not inheritable, like SOCK_CLOEXEC.
  socket = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    error = lastSocketError();
    return false;
  }
  error = prepareDatagramSocket(socket);
  const sockaddr_in any = toSockaddr({0, 0, 0, 0}, port);
  if (error.empty() && ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    error = lastSocketError();
  }
  if (error.empty()) return true;
  ::closesocket(socket);
  return false;
}

std::ptrdiff_t receiveDatagram(NativeSocket socket, std::span<uint8_t> buffer, DatagramSender& from,
                               std::string& error) {
  sockaddr_in sender{};
  int senderLength = sizeof sender;
  // A datagram longer than the buffer fails with WSAEMSGSIZE (its first part is in the buffer).
  const int n = ::recvfrom(socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (n == SOCKET_ERROR) {
    error = lastSocketError();
    return -1;
  }
  std::memcpy(from.ip.data(), &sender.sin_addr, 4);
  from.port = ntohs(sender.sin_port);
  return n;
}

void sendDatagramTo(NativeSocket socket, const std::array<uint8_t, 4>& ip, uint16_t port,
                    std::span<const uint8_t> bytes) {
  const sockaddr_in sa = toSockaddr(ip, port);
  ::sendto(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

bool parseIpv4(const std::string& text, std::array<uint8_t, 4>& ip) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  std::memcpy(ip.data(), &parsed, 4);
  return true;
}

}  // namespace korvane::platform
