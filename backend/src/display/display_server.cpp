/*
 * Accepts display connections on loopback and, when asked, on one network address, and starts a
 * coroutine session for each one the shared hub admits. Stored events, saved settings and key
 * renewals are posted to ioc_, so the hub handles them there and not on the caller's thread. The
 * network listener's state is split: networkAddress_ is guarded by networkMutex_, while network_
 * belongs to the I/O thread. listen() must come before bindNetwork(), which reuses the port it
 * settled on.
 */
#include "display/display_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "common/log.h"
#include "core/listener.h"
#include "display/display_session.h"

namespace korvane {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

DisplayServer::DisplayServer(asio::io_context& ioc, DisplayKeys& keys, DisplayFiles files)
    : ioc_(ioc), hub_(std::make_shared<DisplayHub>(keys, std::move(files))) {}

DisplayServer::~DisplayServer() = default;

Result<uint16_t> DisplayServer::listen(uint16_t port) {
  Status last;
  // One loopback address is enough: a failure is returned only when neither opens.
  for (const char* address : {"127.0.0.1", "::1"}) {
    Result<std::shared_ptr<tcp::acceptor>> opened = openAcceptor(ioc_, asio::ip::make_address(address), port);
    if (!opened.ok()) {
      last = opened.status();
      continue;
    }
    if (port == 0) port = opened.value()->local_endpoint().port();
    loopback_.push_back(opened.value());
    start(std::move(opened).value(), false);
  }
  if (loopback_.empty()) return last;
  port_ = port;
  return port;
}

void DisplayServer::start(std::shared_ptr<tcp::acceptor> acceptor, bool network) {
  asio::co_spawn(ioc_,
                 acceptLoop(std::move(acceptor),
                            [hub = hub_, network](tcp::socket socket) {
                              boost::system::error_code ec;
                              // This fails when the peer has already gone; the socket is then
                              // dropped before it takes a place in the hub.
                              const tcp::endpoint peer = socket.remote_endpoint(ec);
                              if (ec) return;
                              std::optional<Admission> admitted = hub->admit(peer.address().to_string());
                              if (!admitted) return;  // the socket closes as it goes
                              const auto executor = socket.get_executor();
                              asio::co_spawn(
                                  executor,
                                  displayHttpSession(std::move(socket), hub, std::move(*admitted), network),
                                  asio::detached);
                            }),
                 asio::detached);
}

Status DisplayServer::bindNetwork(const std::optional<std::string>& address) {
  std::lock_guard lock(networkMutex_);
  if (address == networkAddress_) return {};
  std::shared_ptr<tcp::acceptor> opened;
  if (address) {
    boost::system::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(*address, ec);
    // One address of this PC, never all of them at once.
    if (ec || ip.is_unspecified() || ip.is_multicast()) {
      return Status::failure("display network " + *address, "not one address of this PC");
    }
    // Opened before the old listener is given up, so a failure here leaves that listener, its
    // displays and networkAddress_ as they were.
    Result<std::shared_ptr<tcp::acceptor>> bound = openAcceptor(ioc_, ip, port_);
    if (!bound.ok()) return bound.status();
    opened = std::move(bound).value();
  }
  networkAddress_ = address;
  // One handler does the whole switch: the old acceptor closes first, then its displays are cut
  // off, then the new one starts, so the cut-off can't hit displays of the new listener. Turning
  // the network off posts a null pointer, and nothing is started. The handler uses this, so the
  // server must outlive it.
  asio::post(ioc_, [this, opened] {
    if (network_) {
      boost::system::error_code ignored;
      network_->close(ignored);
    }
    hub_->cutOffNetwork();
    network_ = opened;
    if (network_) start(network_, true);
  });
  Info("display: ", "显示网络: [%s]",
       {address ? *address + ":" + std::to_string(port_) : std::string("off")});
  return {};
}

std::string DisplayServer::displayHost() const {
  std::lock_guard lock(networkMutex_);
  const std::string port = std::to_string(port_);
  if (!networkAddress_) return "127.0.0.1:" + port;
  const asio::ip::address ip = asio::ip::make_address(*networkAddress_);
  // IPv6 needs brackets to set its colons apart from the port's: ::1 with port 31002 gives
  // [::1]:31002.
  return ip.is_v6() ? "[" + ip.to_string() + "]:" + port : ip.to_string() + ":" + port;
}

std::string DisplayServer::loopbackHost() const {
  std::lock_guard lock(networkMutex_);
  return "127.0.0.1:" + std::to_string(port_);
}

void DisplayServer::stored(boost::json::object event) {
  asio::post(ioc_, [hub = hub_, event = std::move(event)] { hub->stored(event); });
}

void DisplayServer::settingsSaved(std::string shopName, std::map<std::string, DisplaySettings> rooms) {
  asio::post(ioc_, [hub = hub_, shopName = std::move(shopName), rooms = std::move(rooms)] {
    hub->settingsSaved(shopName, rooms);
  });
}

// Call this after the new key is stored: cutOffStale() compares with the current keys and would
// find nothing stale before that.
void DisplayServer::keyRenewed(std::string room) {
  asio::post(ioc_, [hub = hub_, room = std::move(room)] { hub->cutOffStale(room); });
}

void DisplayServer::close() {
  boost::system::error_code ignored;
  // Listeners close before the hub, and a handshake still under way is turned away by join() once
  // closeAll() has run.
  for (const auto& acceptor : loopback_) acceptor->close(ignored);
  if (network_) network_->close(ignored);
  hub_->closeAll();
}

}  // namespace korvane
