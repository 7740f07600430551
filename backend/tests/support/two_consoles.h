#pragma once
// The real dispatcher behind a console channel on a free loopback port, with two consoles
// connected: what one asks, both receive.

#include <boost/json/parse.hpp>
#include <memory>

#include "controller/dispatcher.h"
#include "support/channel_fixture.h"
#include "utils/udp.h"

namespace korvane::test {

class TwoConsoles : public ::testing::Test {
 protected:
  void SetUp() override {
    io_ = std::make_unique<IoThread>(Dispatch{
        [this](const Envelope& envelope) { return invokeActionMethod(action_, envelope); }, &actionBlocks});
    io_->channel().setToken(kToken);
    const Result<uint16_t> started = io_->start(0);
    ASSERT_TRUE(started.ok()) << started.status().text();
    a_ = std::make_unique<WsClient>(started.value(), kTarget);
    b_ = std::make_unique<WsClient>(started.value(), kTarget);
    ASSERT_TRUE(eventually([&] { return io_->channel().connectionIds().size() == 2; }));
  }
  void TearDown() override { io_->stop(); }

  // Console a asks; both consoles receive the same answer, which is given back.
  std::string ask(const std::string& envelope) {
    a_->send(envelope);
    const std::string answer = a_->read();
    EXPECT_EQ(b_->read(), answer) << envelope;
    return answer;
  }

  json::object askValue(const std::string& envelope) {
    return json::parse(ask(envelope)).as_object().at("value").as_object();
  }

  // Actions whose link has no socket: device sends fail silently.
  boost::asio::io_context linkIo_;
  UdpLink link_{linkIo_, [](Envelope) -> boost::asio::awaitable<void> { co_return; }};
  Action action_{link_};
  std::unique_ptr<IoThread> io_;
  std::unique_ptr<WsClient> a_;
  std::unique_ptr<WsClient> b_;
};

}  // namespace korvane::test
