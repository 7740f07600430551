#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvane::platform {

// A socket as the system numbers it (Asio's native_handle()).
#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Before bind: the listener's port is its own. On Linux SO_REUSEADDR (a restart binds while old
// connections linger); on Windows SO_EXCLUSIVEADDRUSE, because SO_REUSEADDR there would let
// another socket take the same port. Gives the empty text or the error.
std::string prepareListener(NativeSocket socket);

// A UDP socket's behaviour: sending to broadcast addresses allowed, and a port-unreachable
// answer to an earlier send is not reported as a receive error (Windows: SIO_UDP_CONNRESET off).
std::string prepareDatagramSocket(NativeSocket socket);

// An IPv4 UDP socket on 0.0.0.0:port, prepared as above. False with error set on failure.
bool openDatagramSocket(uint16_t port, NativeSocket& socket, std::string& error);

struct DatagramSender {
  std::array<uint8_t, 4> ip{};  // network order
  uint16_t port = 0;
};

// Receives one datagram into buffer: its length, or -1 with error set. A datagram longer than the
// buffer is an error ("message too long"), never handed on in part.
std::ptrdiff_t receiveDatagram(NativeSocket socket, std::span<uint8_t> buffer, DatagramSender& from,
                               std::string& error);

// One datagram to ip:port; failures are silent.
void sendDatagramTo(NativeSocket socket, const std::array<uint8_t, 4>& ip, uint16_t port,
                    std::span<const uint8_t> bytes);

// The IPv4 address of a dotted text.
bool parseIpv4(const std::string& text, std::array<uint8_t, 4>& ip);

}  // namespace korvane::platform
