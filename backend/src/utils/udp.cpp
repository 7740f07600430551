#include "utils/udp.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "common/errors.h"
#include "common/log.h"
#include "core/async_queue.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <bit>
#include <cerrno>
#include <cstring>

namespace korvane {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr size_t kReceiveBuffer = 2048;
constexpr size_t kQueueCapacity = 100;
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

udp::endpoint endpointOf(const UdpAddress& a) {
  return {asio::ip::address_v4(a.ip), a.port};
}

UdpAddress addressOf(const udp::endpoint& e) {
  return {e.address().to_v4().to_bytes(), e.port()};
}

Envelope forwardDataEnvelope(const UDP_RecvData& datagram) {
  boost::json::array command;
  command.reserve(datagram.Data.size());
  for (const uint8_t b : datagram.Data) command.push_back(b);
  return boost::json::object{
      {"invokeMethod", "forwardData"},
      {"value", boost::json::object{{"command", std::move(command)}, {"fromSource", datagram.RemoteAddr.text()}}}};
}

}  // namespace

class UdpLink::Datagrams : public AsyncQueue<UDP_RecvData> {
  using AsyncQueue::AsyncQueue;
};

#ifndef _WIN32
std::vector<InterfaceAddress> listInterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    Error("net: ", "get net interfaces has error: [%w]", "getifaddrs: " + errorText(errno));
    return found;
  }
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr) continue;
    InterfaceAddress entry;
    entry.interfaceName = ifa->ifa_name;
    if (ifa->ifa_addr->sa_family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
      std::memcpy(entry.address.data(), &address->sin_addr, 4);
      if (ifa->ifa_netmask != nullptr && ifa->ifa_netmask->sa_family == AF_INET) {
        const auto* mask = reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask);
        entry.prefixLength = std::popcount(ntohl(mask->sin_addr.s_addr));
      }
      found.push_back(entry);
    } else if (ifa->ifa_addr->sa_family == AF_INET6) {
      entry.family = InterfaceAddress::Family::ipv6;
      found.push_back(entry);
    }
  }
  ::freeifaddrs(list);
  return found;
}
#endif

void InitBroadcastIP(UDPUtils& record) {
  record = addressLists(listInterfaceAddresses());
  std::vector<std::string> targets;
  for (const UdpAddress& a : record.BroadcastIPList) targets.push_back(a.text());
  std::vector<std::string> locals;
  for (const Ipv4& a : record.LocalIPList) locals.push_back(ipv4Text(a));
  Info("IP: ", "The broadcast list was [%s] ", {targets});
  Info("IP: ", "The local IP list was [%s] ", {locals});
}

UdpLink::UdpLink(asio::io_context& ioc, Forward forward)
    : ioc_(ioc), forward_(std::move(forward)), Socket(ioc) {}

std::string UdpLink::open(uint16_t port) {
  boost::system::error_code ec;
  Socket.open(udp::v4(), ec);
  if (ec) return "open: " + ec.message();
  Socket.set_option(asio::socket_base::broadcast(true), ec);
  if (ec) return "enable broadcast: " + ec.message();
#ifdef _WIN32
  // Windows reports a port-unreachable answer to an earlier send as a receive error; turn that off.
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  if (::WSAIoctl(Socket.native_handle(), SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0,
                 &returned, nullptr, nullptr) != 0) {
    return "disable port-unreachable reports: " + errorText(::WSAGetLastError());
  }
#endif
  Socket.bind({udp::v4(), port}, ec);
  if (ec) return "bind 0.0.0.0:" + std::to_string(port) + ": " + ec.message();
  return {};
}

void UdpLink::start() {
  InitBroadcastIP(record_);
  queue_ = std::make_shared<Datagrams>(ioc_.get_executor(), kQueueCapacity);
  asio::co_spawn(ioc_, UdpServerRecv(), asio::detached);
  asio::co_spawn(ioc_, forwardLoop(), asio::detached);
}

asio::awaitable<void> UdpLink::UdpServerRecv() {
  std::array<uint8_t, kReceiveBuffer> buffer{};
  // With MSG_TRUNC the read gives a datagram's real length, so that an oversized one is an error
  // and never forwarded in part (Windows reports that as an error by itself).
#ifdef MSG_TRUNC
  const udp::socket::message_flags flags = MSG_TRUNC;
#else
  const udp::socket::message_flags flags = 0;
#endif
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await Socket.async_receive_from(asio::buffer(buffer), from, flags, useTuple);
    if (!ec && n > buffer.size()) ec = asio::error::message_size;
    if (ec == asio::error::operation_aborted || !Socket.is_open()) co_return;
    if (ec) {
      Error("udp: ", "读取UDP数据失败: [%w]", "read: " + ec.message());
      continue;
    }
    UDP_RecvData datagram;
    datagram.RemoteAddr = addressOf(from);
    if (remoteAddrIsLocal(record_, datagram.RemoteAddr.ip)) continue;
    datagram.Rlen = static_cast<int>(n);
    datagram.Data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    Info("udp: ", "从 [%s:%d] 接收到长度为 [%d] 的数据: [%s]\n",
         {ipv4Text(datagram.RemoteAddr.ip), datagram.RemoteAddr.port, datagram.Rlen,
          BytesTo16Hex(datagram.Data, datagram.Data.size())});
    co_await queue_->push(std::move(datagram));
  }
}

asio::awaitable<void> UdpLink::forwardLoop() {
  for (;;) {
    // The wait is a statement of its own: g++ 12 resumes a loop whose condition awaits at a
    // wrong point once its body makes temporaries.
    const bool more = co_await queue_->waitForItem();
    if (!more) break;
    const UDP_RecvData datagram = std::move(queue_->front());
    queue_->pop();
    if (datagram.Rlen < 1) continue;
    co_await forward_(forwardDataEnvelope(datagram));
  }
}

std::vector<UdpAddress> UdpLink::broadcastTargets() {
  std::lock_guard lock(actionsMutex_);
  if (udpUtils.BroadcastIPList.empty()) InitBroadcastIP(udpUtils);
  return udpUtils.BroadcastIPList;
}

void UdpLink::send(const UdpAddress& target, std::span<const uint8_t> bytes) {
  boost::system::error_code ignored;
  Socket.send_to(asio::buffer(bytes.data(), bytes.size()), endpointOf(target), 0, ignored);
}

}  // namespace korvane
