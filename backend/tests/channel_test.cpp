#include "core/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/ws_client.h"

namespace korvane {
namespace {

using test::WsClient;
namespace json = boost::json;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr const char* kToken = "00112233445566778899aabbccddeeff";

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A channel on a free loopback port whose dispatcher records what it receives.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_ = Channel::create([this](const std::optional<json::object>& envelope) {
      std::lock_guard lock(mutex_);
      received_.push_back(envelope);
      changed_.notify_all();
    });
    channel_->setToken(kToken);
    port_ = channel_->start(0);
    ASSERT_NE(port_, 0);
  }

  void TearDown() override { channel_->stop(); }

  std::vector<std::optional<json::object>> waitForEnvelopes(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
    return received_;
  }

  std::shared_ptr<Channel> channel_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<json::object>> received_;
};

TEST_F(ChannelTest, AdmitsTwoConsolesAndNeverReusesIdentifiers) {
  auto first = std::make_unique<WsClient>(port_);
  WsClient second(port_);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));

  // The third upgrade succeeds and is closed at once, without a close frame.
  WsClient third(port_);
  beast::error_code ec;
  third.read(ec);
  EXPECT_TRUE(ec);
  EXPECT_EQ(channel_->maxConnId(), 3);
  EXPECT_EQ(channel_->connectionIds(), (std::vector<int64_t>{1, 2}));

  first.reset();
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds() == std::vector<int64_t>{2}; }));
  WsClient fourth(port_);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));
  EXPECT_EQ(channel_->connectionIds(), (std::vector<int64_t>{2, 4}));
}

TEST_F(ChannelTest, HandsEveryMessageOnInOrderAndSurvivesNonJson) {
  WsClient client(port_);
  client.send("hello");
  client.send("null");
  client.send(R"({"invokeMethod":"initWebSocket","value":{"n":1}})");
  const auto envelopes = waitForEnvelopes(3);
  ASSERT_EQ(envelopes.size(), 3u);
  ASSERT_TRUE(envelopes[0]);
  EXPECT_TRUE(envelopes[0]->empty());
  EXPECT_FALSE(envelopes[1]);
  ASSERT_TRUE(envelopes[2]);
  EXPECT_EQ(envelopes[2]->at("invokeMethod").as_string(), "initWebSocket");
  EXPECT_TRUE(envelopes[2]->at("value").at("n").is_double());
  EXPECT_EQ(channel_->connectionIds().size(), 1u);
}

TEST_F(ChannelTest, MessageOverTheReadLimitGetsClose1009AndLeavesTheRegistry) {
  WsClient client(port_);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 1; }));
  // The frame header announces 1048577 bytes; the server refuses before the payload arrives.
  const uint64_t length = 1048577;
  std::string header = {'\x81', '\xFF'};
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
  header += std::string(4, '\0') + "xxxx";  // zero mask key, first payload bytes
  boost::asio::write(beast::get_lowest_layer(client.stream()), boost::asio::buffer(header));
  beast::error_code ec;
  client.read(ec);
  EXPECT_EQ(ec, beast::websocket::error::closed);
  EXPECT_EQ(client.stream().reason().code, 1009);
  EXPECT_TRUE(eventually([&] { return channel_->connectionIds().empty(); }));
}

TEST_F(ChannelTest, MessageAtTheReadLimitIsAccepted) {
  WsClient client(port_);
  client.send(std::string(1048576, ' '));
  EXPECT_EQ(waitForEnvelopes(1).size(), 1u);
}

TEST_F(ChannelTest, BroadcastSendsTheSameBytesToEveryConsole) {
  WsClient a(port_);
  WsClient b(port_);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));
  // Absent and empty envelopes send nothing; the first message each console sees is the real one.
  channel_->broadcast(std::nullopt);
  channel_->broadcast(json::object{});
  channel_->broadcast(json::object{{"value", nullptr}, {"invokeMethod", "heartCheck"}});
  const std::string big(20000, 'q');  // larger than one write buffer
  channel_->broadcast(json::object{{"invokeMethod", "initWebSocket"}, {"value", {{"fileContent", big}}}});
  for (WsClient* client : {&a, &b}) {
    EXPECT_EQ(client->read(), R"({"invokeMethod":"heartCheck","value":null})");
    EXPECT_EQ(client->read(), R"({"invokeMethod":"initWebSocket","value":{"fileContent":")" + big + "\"}}");
  }
}

TEST_F(ChannelTest, AnswersPingsAndEchoesTheCloseStatus) {
  WsClient client(port_);
  bool ponged = false;
  client.stream().control_callback([&](beast::websocket::frame_type kind, beast::string_view) {
    ponged = ponged || kind == beast::websocket::frame_type::pong;
  });
  client.stream().ping({});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pong goes out first
  channel_->broadcast(json::object{{"invokeMethod", "heartCheck"}, {"value", nullptr}});
  client.read();
  EXPECT_TRUE(ponged);
  client.stream().close(beast::websocket::close_code::going_away);
  beast::error_code ec;
  client.read(ec);
  EXPECT_EQ(client.stream().reason().code, beast::websocket::close_code::going_away);
  EXPECT_TRUE(eventually([&] { return channel_->connectionIds().empty(); }));
}

TEST_F(ChannelTest, HandshakeStatusesOverTheSocket) {
  auto request = [&](http::verb method, const std::string& target, bool upgrade,
                     std::optional<std::string> origin) {
    http::request<http::empty_body> req{method, target, 11};
    if (upgrade) {
      req.set(http::field::connection, "Upgrade");
      req.set(http::field::upgrade, "websocket");
      req.set(http::field::sec_websocket_version, "13");
      req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    }
    if (origin) req.set(http::field::origin, *origin);
    return test::httpRequest(port_, req);
  };
  const std::string withToken = std::string("/ws?token=") + kToken;

  EXPECT_EQ(request(http::verb::get, "/", true, std::nullopt).result_int(), 404);
  EXPECT_EQ(request(http::verb::get, "/wss", true, std::nullopt).result_int(), 404);

  const auto plain = request(http::verb::get, "/ws", false, std::nullopt);
  EXPECT_EQ(plain.result_int(), 400);
  EXPECT_EQ(plain["Sec-WebSocket-Version"], "13");
  EXPECT_EQ(plain.body(), "Bad Request");

  EXPECT_EQ(request(http::verb::post, "/ws", true, std::nullopt).result_int(), 405);
  EXPECT_EQ(request(http::verb::get, withToken, true, "http://evil.example").result_int(), 403);
  EXPECT_EQ(request(http::verb::get, "/ws", true, "null").result_int(), 403);
  EXPECT_EQ(request(http::verb::get, withToken, true, "null").result_int(), 101);

  // Refused upgrades leave the counter alone.
  EXPECT_TRUE(eventually([&] { return channel_->maxConnId() == 1; }));
}

}  // namespace
}  // namespace korvane
