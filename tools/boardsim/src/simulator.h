#pragma once
// Hosts the boards on UDP: one socket per board on its own address (all its answers
// leave from there) and one wildcard listener for subnet broadcasts, which Linux does
// not deliver to sockets bound to a unicast address.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "cipher.h"

namespace boardsim {

struct SimulatorOptions {
  std::uint16_t port = 8701;
  bool verbose = false;
};

class Simulator {
 public:
  Simulator(std::vector<BoardConfig> boards, CipherSettings settings, SimulatorOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Throws std::system_error naming the address that could not be bound.
  void bind();

  // Serves datagrams and control lines from standard input until `quit`, SIGINT or SIGTERM.
  void run();

  // One control line; the reply is "ok" or "error <why>". Sets quit on `quit`.
  std::string control(std::string_view line);

 private:
  struct Endpoint {
    Board board;
    sockaddr_in self{};
    int fd = -1;
    std::optional<sockaddr_in> console;  // whoever last sent a valid frame
  };

  void receiveOn(Endpoint& endpoint);
  void receiveBroadcast();
  void handle(Endpoint& endpoint, ByteView datagram, const sockaddr_in& from);
  void send(Endpoint& endpoint, ByteView frame, const sockaddr_in& to);
  void sendRaw(Endpoint& endpoint, ByteView bytes, const sockaddr_in& to);
  std::string sendOwn(Endpoint& endpoint, ByteView frame);
  void log(const Endpoint& endpoint, const std::string& text) const;
  std::vector<Endpoint*> select(std::string_view who);

  std::vector<Endpoint> endpoints_;
  CipherSettings settings_;
  SimulatorOptions options_;
  int broadcastFd_ = -1;
  bool quit_ = false;
};

}  // namespace boardsim
