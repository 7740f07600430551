#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/status.h"
#include "utils/udp_rules.h"

namespace korvane {

// One received datagram on its way from the receive task to the forwarding loop.
struct UDP_RecvData {
  int Rlen = 0;
  UdpAddress RemoteAddr;
  std::vector<uint8_t> Data;
};

// The device link: the one UDP socket on port 8701, its receive task and forwarding loop (both
// coroutines of the I/O thread), and the sends of the actions.
class UdpLink {
 public:
  // Where forwarded datagrams go, as "forwardData" envelopes (the program hands them to the
  // channel's broadcast).
  using Forward = std::function<boost::asio::awaitable<void>(boost::json::object)>;

  UdpLink(boost::asio::io_context& ioc, Forward forward);

  // Opens Socket: IPv4, 0.0.0.0:port, broadcast sending on.
  Status open(uint16_t port = kUdpPort);
  // Fills the link's own address record and starts receiving and forwarding on the I/O thread.
  void start();

  // The actions' broadcast targets, computed on first use (and again while there are none).
  std::vector<UdpAddress> broadcastTargets();
  // One datagram; failures are silent. Called on the I/O thread.
  void send(const UdpAddress& target, std::span<const uint8_t> bytes);

 private:
  boost::asio::awaitable<void> UdpServerRecv();
  boost::asio::awaitable<void> forwardLoop();

  boost::asio::io_context& ioc_;
  Forward forward_;
  boost::asio::ip::udp::socket Socket;
  UDPUtils record_;  // the link's own: filled before receiving starts, read-only after
  class Datagrams;
  std::shared_ptr<Datagrams> queue_;

  std::mutex actionsMutex_;  // guards udpUtils
  UDPUtils udpUtils;
};

// The system's interface addresses; listing failures are logged with prefix "net: ".
std::vector<InterfaceAddress> listInterfaceAddresses();

// Fills both lists of the record by the address rule and logs them with prefix "IP: ".
void InitBroadcastIP(UDPUtils& record);

}  // namespace korvane
