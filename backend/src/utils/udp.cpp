#include "utils/udp.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <tuple>

#include "common/async_queue.h"
#include "common/log.h"
#include "common/use_tuple.h"
#include "platform/failure.h"
#include "platform/interfaces.h"
#include "platform/sockets.h"

namespace korvane {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr size_t kReceiveLimit = 2048;
constexpr size_t kLargestDatagram = 65536;
constexpr size_t kQueueCapacity = 100;

udp::endpoint endpointOf(const UdpAddress& a) {
  return {asio::ip::address_v4(a.ip), a.port};
}

UdpAddress addressOf(const udp::endpoint& e) {
  return {e.address().to_v4().to_bytes(), e.port()};
}

boost::json::object forwardDataEnvelope(const UDP_RecvData& datagram) {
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

std::vector<InterfaceAddress> listInterfaceAddresses() {
  Result<std::vector<InterfaceAddress>> found = platform::listInterfaceAddresses();
  if (!found.ok()) {
    Error("net: ", "get net interfaces has error: [%w]", found.status());
    return {};
  }
  return std::move(found).value();
}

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

Status UdpLink::open(uint16_t port) {
  boost::system::error_code ec;
  Socket.open(udp::v4(), ec);
  if (ec) return platform::failed("open", "", platform::socketErrorText(ec));
  if (Status prepared = platform::prepareDatagramSocket(Socket); !prepared.ok()) return prepared;
  // Reads that find nothing waiting return at once (the receive task then waits in the loop).
  Socket.non_blocking(true, ec);
  if (ec) return platform::failed("non-blocking mode", "", platform::socketErrorText(ec));
  Socket.bind({udp::v4(), port}, ec);
  if (ec) return platform::failed("bind", "0.0.0.0:" + std::to_string(port), platform::socketErrorText(ec));
  return {};
}

void UdpLink::start() {
  InitBroadcastIP(record_);
  queue_ = std::make_shared<Datagrams>(ioc_.get_executor(), kQueueCapacity);
  asio::co_spawn(ioc_, UdpServerRecv(), asio::detached);
  asio::co_spawn(ioc_, forwardLoop(), asio::detached);
}

asio::awaitable<void> UdpLink::UdpServerRecv() {
  // Room for the largest IPv4 datagram, so that a read never truncates one: a datagram over the
  // limit is told by its length, is an error and is never forwarded in part. A buffer of the
  // limit's size would not do on Windows: there the read fails with WSAEMSGSIZE, which Asio clears
  // (handing on the truncated part), and when the datagram is already waiting the system still
  // queues the read's completion after Asio has completed it (a second completion of a freed
  // operation).
  std::vector<uint8_t> buffer(kLargestDatagram);
  for (;;) {
    udp::endpoint from;
    // A datagram that is already waiting is read at once; only an empty socket waits in the
    // event loop. A burst then costs a read a datagram and no trip through the loop for each.
    boost::system::error_code ec;
    size_t n = Socket.receive_from(asio::buffer(buffer), from, 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::tie(ec, n) = co_await Socket.async_receive_from(asio::buffer(buffer), from, useTuple);
    }
    if (!ec && n > kReceiveLimit) ec = asio::error::message_size;
    if (ec == asio::error::operation_aborted || !Socket.is_open()) co_return;
    if (ec) {
      Error("udp: ", "读取UDP数据失败: [%w]", "read: " + platform::socketErrorText(ec));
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
