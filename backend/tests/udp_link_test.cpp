// The link's socket on loopback: what it forwards of the datagrams it receives. Runs on Linux and,
// in the cross-build, under Wine, where the system reports an oversized datagram differently.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/udp.h"

namespace korvane {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using udp = asio::ip::udp;

class UdpLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port that was free a moment ago (the link binds 0.0.0.0 as it does on 8701).
    {
      udp::socket probe(ioc_, udp::endpoint(udp::v4(), 0));
      port_ = probe.local_endpoint().port();
    }
    ASSERT_EQ(link_.open(port_).text(), "");
    link_.start();
    thread_ = std::thread([this] { ioc_.run(); });
  }

  void TearDown() override {
    work_.reset();
    ioc_.stop();
    thread_.join();
  }

  // The forwarded envelopes once count have arrived, or what came within 5 s.
  std::vector<json::object> forwarded(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return envelopes_.size() >= count; });
    return envelopes_;
  }

  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ioc_);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json::object> envelopes_;
  UdpLink link_{ioc_, [this](json::object envelope) -> asio::awaitable<void> {
                  std::lock_guard lock(mutex_);
                  envelopes_.push_back(std::move(envelope));
                  changed_.notify_all();
                  co_return;
                }};
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(UdpLinkTest, ForwardsWholeDatagramsUpToTheLimitAndNoPartOfALongerOne) {
  asio::io_context client;
  udp::socket board(client, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const udp::endpoint link(asio::ip::address_v4::loopback(), port_);
  // Oversized ones first (up to the largest IPv4 datagram): a part of one forwarded would arrive
  // before the good ones. They wait in the socket before the link reads them.
  for (const size_t size : {size_t{65507}, size_t{3000}, size_t{2049}, size_t{2048}, size_t{1}}) {
    const std::vector<uint8_t> bytes(size, static_cast<uint8_t>(size & 0xFF));
    board.send_to(asio::buffer(bytes), link);
  }

  // Then one more: once it is through, whatever the link made of the others is through too.
  board.send_to(asio::buffer(std::vector<uint8_t>(5, 5)), link);

  const std::vector<json::object> got = forwarded(3);
  ASSERT_EQ(got.size(), 3u);
  const std::string from = "127.0.0.1:" + std::to_string(board.local_endpoint().port());
  const std::vector<size_t> expected{2048, 1, 5};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].at("invokeMethod"), "forwardData");
    const json::object& value = got[i].at("value").as_object();
    EXPECT_EQ(value.at("fromSource"), from.c_str());
    const json::array& command = value.at("command").as_array();
    ASSERT_EQ(command.size(), expected[i]);
    EXPECT_EQ(command.front().to_number<int>(), static_cast<int>(expected[i] & 0xFF));
  }
  std::lock_guard lock(mutex_);
  EXPECT_EQ(envelopes_.size(), 3u);
}

}  // namespace
}  // namespace korvane
