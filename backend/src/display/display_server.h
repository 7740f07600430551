#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/display_hub.h"
#include "platform/status.h"

namespace korvane {

inline constexpr uint16_t kDisplayPort = 31002;

// The room displays' listener: always on 127.0.0.1 and ::1, and on the shop network only when
// turned on, then on the one address chosen (never every address). Everything it runs is on the
// I/O thread of ioc; the calls below may come from any other thread.
class DisplayServer {
 public:
  DisplayServer(boost::asio::io_context& ioc, DisplayKeys& keys, DisplayFiles files);
  ~DisplayServer();
  DisplayServer(const DisplayServer&) = delete;
  DisplayServer& operator=(const DisplayServer&) = delete;

  // Opens the loopback listeners (0 picks a free port) and starts accepting once ioc runs.
  Result<uint16_t> listen(uint16_t port);

  // Listens on the shop network at address (an address of this PC), or nowhere beyond loopback
  // when none. A change cuts off the displays that came through the network listener before.
  Status bindNetwork(const std::optional<std::string>& address);
  // The address and port displays reach this PC at: the network's when on, else loopback.
  std::string displayHost() const;
  // The address and port displays on this PC reach it at, whatever the network listener does.
  std::string loopbackHost() const;

  DisplayKeys& keys() { return hub_->keys(); }

  // Takes an event just stored in the journal (from the thread that stored it).
  void stored(boost::json::object event);
  // Takes an event read back at start, before ioc runs.
  void seed(const boost::json::object& event) { hub_->stored(event); }
  // The room settings as saved (from the thread that saved them).
  void settingsSaved(std::string shopName, std::map<std::string, DisplaySettings> rooms);
  // The room's key was renewed: its displays that used the old one are cut off.
  void keyRenewed(std::string room);

  // Closes the listeners and every display, on the I/O thread.
  void close();

 private:
  void start(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, bool network);

  boost::asio::io_context& ioc_;
  std::shared_ptr<DisplayHub> hub_;
  uint16_t port_ = 0;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> loopback_;
  mutable std::mutex networkMutex_;  // one change of the network listener at a time
  std::optional<std::string> networkAddress_;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> network_;  // replaced on the I/O thread only
};

}  // namespace korvane
