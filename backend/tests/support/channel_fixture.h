#pragma once
// A console channel on a free loopback port, for the channel's tests.

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/io_thread.h"
#include "support/eventually.h"
#include "support/outside_broadcast.h"
#include "support/ws_client.h"

namespace korvane {

using test::WsClient;
using tcp = boost::asio::ip::tcp;
namespace json = boost::json;
namespace beast = boost::beast;
namespace http = beast::http;

inline constexpr const char* kToken = "00112233445566778899aabbccddeeff";
inline const std::string kTarget = std::string("/ws?token=") + kToken;

// A channel on a free loopback port whose dispatcher records what it receives and answers
// {"invokeMethod":"echo"} to a message that names "echo".
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io_ = std::make_unique<IoThread>(Dispatch{
        [this](const Envelope& envelope) -> Envelope {
          std::lock_guard lock(mutex_);
          received_.push_back(envelope);
          changed_.notify_all();
          if (envelope && envelope->contains("echo")) return json::object{{"invokeMethod", "echo"}};
          return std::nullopt;
        },
        [](const Envelope&) { return false; }});
    channel_ = &io_->channel();
    channel_->setToken(kToken);
    const Result<uint16_t> started = io_->start(0);
    ASSERT_TRUE(started.ok()) << started.status().text();
    port_ = started.value();
    outside_ = std::make_unique<test::OutsideBroadcaster>(*io_);
  }

  // A broadcast from the test's thread, after those it made before.
  void broadcast(Envelope sendData) { outside_->broadcast(std::move(sendData)); }

  // The thread has to stop here: members are destroyed in reverse order, so received_, changed_
  // and mutex_, which the dispatcher uses, go before io_.
  void TearDown() override { io_->stop(); }

  // Returns a copy of everything received since SetUp, so after waiting for 2, wait for 3 to see
  // one more. After 5 s it returns what there is, so the caller must check the size.
  std::vector<std::optional<json::object>> waitForEnvelopes(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
    return received_;
  }

  std::unique_ptr<IoThread> io_;
  std::unique_ptr<test::OutsideBroadcaster> outside_;
  Channel* channel_ = nullptr;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<json::object>> received_;
};

}  // namespace korvane
