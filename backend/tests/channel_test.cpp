/*
 * Exercises the console channel from two sides: through real connections to port_, and by calling
 * Channel directly with in-memory members. The socket cases send frames or raw bytes, then compare
 * what comes back on the wire with what channel_ reports about its registry. The server works
 * concurrently with the test, so registry changes are polled with eventually and incoming messages
 * with waitForEnvelopes. The in-memory cases use RecordingMember, whose closed flag and received
 * list stand in for a connection, so joins, leaves and broadcasts can be checked step by step.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/io_thread.h"
#include "support/channel_fixture.h"
#include "support/quiet_log.h"

namespace korvane {
namespace {

TEST_F(ChannelTest, AdmitsTwoConsolesAndNeverReusesIdentifiers) {
  // Held by pointer so that the connection can be dropped in mid-test, while the other clients
  // stay open.
  auto first = std::make_unique<WsClient>(port_, kTarget);
  WsClient second(port_, kTarget);
  // Both consoles must be registered before the third connects; otherwise the third could take a
  // free place and the refusal below would not be tested.
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));

  // The third upgrade succeeds and is closed at once, without a close frame.
  WsClient third(port_, kTarget);
  beast::error_code ec;
  third.read(ec);
  EXPECT_TRUE(ec);
  // The refused console still used up an identifier: the counter is 3 while the registry holds 1
  // and 2. That is why the next console admitted, after 1 has left, gets 4 and not 3 or 1.
  EXPECT_EQ(channel_->maxConnId(), 3);
  EXPECT_EQ(channel_->connectionIds(), (std::vector<int64_t>{1, 2}));

  first.reset();
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds() == std::vector<int64_t>{2}; }));
  WsClient fourth(port_, kTarget);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));
  EXPECT_EQ(channel_->connectionIds(), (std::vector<int64_t>{2, 4}));
}

TEST_F(ChannelTest, HandsEveryMessageOnInOrderAndSurvivesNonJson) {
  WsClient client(port_, kTarget);
  client.send("hello");
  client.send("null");
  client.send(R"({"invokeMethod":"initWebSocket","value":{"n":1}})");
  const auto envelopes = waitForEnvelopes(3);
  ASSERT_EQ(envelopes.size(), 3u);
  // Three outcomes are told apart: text that is not JSON arrives as a present but empty envelope,
  // the JSON value null as an absent one, and an object with its members.
  ASSERT_TRUE(envelopes[0]);
  EXPECT_TRUE(envelopes[0]->empty());
  EXPECT_FALSE(envelopes[1]);
  ASSERT_TRUE(envelopes[2]);
  EXPECT_EQ(envelopes[2]->at("invokeMethod").as_string(), "initWebSocket");
  // The client sent the integer 1, yet the envelope holds a double, so code reading numbers from
  // an envelope must not expect an integer kind.
  EXPECT_TRUE(envelopes[2]->at("value").at("n").is_double());
  EXPECT_EQ(channel_->connectionIds().size(), 1u);
}

TEST_F(ChannelTest, MessageOverTheReadLimitGetsClose1009AndLeavesTheRegistry) {
  WsClient client(port_, kTarget);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 1; }));
  // The frame header announces 1048577 bytes; the server refuses before the payload arrives.
  const uint64_t length = 1048577;
  // A final text frame whose second byte sets the mask bit and the length code 127, which
  // announces a 64-bit length in the next eight bytes.
  std::string header = {'\x81', '\xFF'};
  // Most significant byte first, as the protocol requires: 1048577 is 0x100001, so the eight bytes
  // are 00 00 00 00 00 10 00 01.
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
  header += std::string(4, '\0') + "xxxx";  // zero mask key, first payload bytes
  // Written below the WebSocket layer, because the stream's own write would frame a complete
  // message and could not announce a length without sending that much.
  boost::asio::write(beast::get_lowest_layer(client.stream()), boost::asio::buffer(header));
  beast::error_code ec;
  client.read(ec);
  // Beast reports this error once a close frame has been received, and only then does reason()
  // hold the peer's status code.
  EXPECT_EQ(ec, beast::websocket::error::closed);
  EXPECT_EQ(client.stream().reason().code, 1009);
  EXPECT_TRUE(eventually([&] { return channel_->connectionIds().empty(); }));
}

TEST_F(ChannelTest, MessageAtTheReadLimitIsAccepted) {
  WsClient client(port_, kTarget);
  // Exactly one byte less than the refused length above, so the two tests pin the limit from both
  // sides. Spaces are not valid JSON, but the message still counts as handed on.
  client.send(std::string(1048576, ' '));
  EXPECT_EQ(waitForEnvelopes(1).size(), 1u);
}

TEST_F(ChannelTest, BroadcastSendsTheSameBytesToEveryConsole) {
  WsClient a(port_, kTarget);
  WsClient b(port_, kTarget);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));
  // Absent and empty envelopes send nothing; the first message each console sees is the real one.
  broadcast(std::nullopt);
  broadcast(json::object{});
  // The members are given with value first, while the expected text has invokeMethod first: the
  // output order is fixed and does not follow insertion. A null value is written out, not left
  // out.
  broadcast(json::object{{"value", nullptr}, {"invokeMethod", "heartCheck"}});
  const std::string big(20000, 'q');  // larger than one write buffer
  broadcast(json::object{{"invokeMethod", "initWebSocket"}, {"value", {{"fileContent", big}}}});
  for (WsClient* client : {&a, &b}) {
    EXPECT_EQ(client->read(), R"({"invokeMethod":"heartCheck","value":null})");
    EXPECT_EQ(client->read(), R"({"invokeMethod":"initWebSocket","value":{"fileContent":")" + big + "\"}}");
  }
}

TEST_F(ChannelTest, AnswersPingsAndEchoesTheCloseStatus) {
  WsClient client(port_, kTarget);
  bool ponged = false;
  // Beast invokes this callback only from within a read, so ponged can change no earlier than the
  // client.read() below.
  client.stream().control_callback([&](beast::websocket::frame_type kind, beast::string_view) {
    ponged = ponged || kind == beast::websocket::frame_type::pong;
  });
  // The reader meets the ping before the message after it: the pong goes out before its answer.
  client.stream().ping({});
  client.send(R"({"echo":1})");
  EXPECT_EQ(client.read(), R"({"invokeMethod":"echo"})");
  EXPECT_TRUE(ponged);
  // This call sends the close frame and waits for the server's own, so the reason checked below is
  // the status that came back, not the one sent.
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
  const std::string withToken = kTarget;

  EXPECT_EQ(request(http::verb::get, "/", true, std::nullopt).result_int(), 404);
  EXPECT_EQ(request(http::verb::get, "/wss", true, std::nullopt).result_int(), 404);

  const auto plain = request(http::verb::get, "/ws", false, std::nullopt);
  EXPECT_EQ(plain.result_int(), 400);
  EXPECT_EQ(plain["Sec-WebSocket-Version"], "13");
  EXPECT_EQ(plain.body(), "Bad Request");

  EXPECT_EQ(request(http::verb::post, "/ws", true, std::nullopt).result_int(), 405);
  // A valid token does not make up for a foreign Origin, and in the next check an Origin of null
  // does not make up for a missing token.
  EXPECT_EQ(request(http::verb::get, withToken, true, "http://evil.example").result_int(), 403);
  EXPECT_EQ(request(http::verb::get, "/ws", true, "null").result_int(), 403);
  // A local process without the token is refused too, with or without an Origin, and takes no
  // slot: two of them leave room for both consoles.
  EXPECT_EQ(request(http::verb::get, "/ws", true, std::nullopt).result_int(), 403);
  EXPECT_EQ(request(http::verb::get, "/ws?token=00112233445566778899aabbccddeefe", true, std::nullopt)
                .result_int(),
            403);
  // Browsers send the Origin null for pages opened from a file: address, so it is accepted along
  // with the token. Status 101 alone does not prove a free place, since a surplus console is
  // upgraded too; the counter check below completes the proof.
  EXPECT_EQ(request(http::verb::get, withToken, true, "null").result_int(), 101);
  EXPECT_EQ(request(http::verb::get, withToken, true, std::nullopt).result_int(), 101);

  // Refused upgrades leave the counter alone.
  EXPECT_TRUE(eventually([&] { return channel_->maxConnId() == 2; }));
}

// A console that has stopped reading: its socket's receive buffer is small and never emptied.
struct StuckConsole {
  explicit StuckConsole(uint16_t port) : socket(ioc) {
    socket.open(tcp::v4());
    // Set between open and connect, because the buffer size influences the receive window TCP
    // offers when the connection is set up.
    socket.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    socket.connect({boost::asio::ip::address_v4::loopback(), port});
    const std::string upgrade = "GET " + kTarget +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(upgrade));
    // Switched only after the blocking connect and write. With a blocking socket, read_some in
    // closedByBackend could wait past its time limit.
    socket.non_blocking(true);
  }
  // Reads what is there until the backend closes the connection; false if it never does.
  bool closedByBackend(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<char> buffer(65536);
    while (std::chrono::steady_clock::now() < until) {
      boost::system::error_code ec;
      // Bytes already buffered come out before the end of the stream does, so successful reads are
      // discarded and repeated without a pause; only an empty socket leads to the short sleep.
      socket.read_some(boost::asio::buffer(buffer), ec);
      if (ec == boost::asio::error::would_block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (ec) {
        return true;  // end of stream or reset
      }
    }
    return false;
  }
  // Must stay declared before socket: members are constructed in declaration order, and the socket
  // needs a live io_context both when built and when destroyed.
  boost::asio::io_context ioc;
  tcp::socket socket;
};

TEST_F(ChannelTest, AConsoleThatStopsReadingIsClosedAndTheOtherIsStillServed) {
  const test::QuietLog quiet;
  StuckConsole stuck(port_);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 1; }));
  WsClient reader(port_, kTarget);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 2; }));

  // Far more than the stuck console's queue (1000) and socket buffers hold.
  const int count = 3000;
  // 3000 messages of about 2000 bytes come to some 6 MB per console, while a queue of 1000 holds
  // about 2 MB of them.
  const std::string filler(2000, 'x');
  for (int i = 0; i < count; ++i) {
    broadcast(json::object{{"invokeMethod", "forwardData"}, {"value", {{"n", i}, {"f", filler}}}});
  }
  // The reading console's own request is answered while the other is stuck.
  reader.send(R"({"echo":1})");
  // Started after the broadcast calls have returned, so the limit covers the reading alone.
  const auto start = std::chrono::steady_clock::now();
  int next = 0;
  bool echoed = false;
  // The echo may arrive anywhere among the broadcasts, so the loop ends only when both the echo
  // and all 3000 numbered messages have been seen.
  while (next < count || !echoed) {
    const json::object message = boost::json::parse(reader.read()).as_object();
    if (message.at("invokeMethod") == "echo") {
      echoed = true;
      continue;
    }
    // A fatal check, because after a lost message the loop would go on to wait for one that never
    // comes.
    ASSERT_EQ(message.at("value").at("n").as_int64(), next) << "every message, in order";
    ++next;
  }
  // Served within seconds (a stuck console used to hold the other forever); a sanitized build
  // beside CI's other stages, or Wine, needs more of them (28 s seen under AddressSanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
  constexpr auto kServedWithin = std::chrono::seconds(60);
#else
  constexpr auto kServedWithin = std::chrono::seconds(5);
#endif
  EXPECT_LT(std::chrono::steady_clock::now() - start, kServedWithin);
  EXPECT_EQ(channel_->connectionIds().size(), 1u) << "the stuck console is out of the registry";
  EXPECT_TRUE(stuck.closedByBackend(std::chrono::seconds(5)));
}

TEST_F(ChannelTest, ABurstTheQueueAbsorbsKeepsItsBackPressure) {
  // A console that reads slowly (but reads) loses nothing and stays connected.
  WsClient slow(port_, kTarget);
  ASSERT_TRUE(eventually([&] { return channel_->connectionIds().size() == 1; }));
  // More than the queue length of 1000 mentioned above, so reaching that length must not by itself
  // cost a message or the connection.
  const int count = 1500;
  for (int i = 0; i < count; ++i) broadcast(json::object{{"invokeMethod", "x"}, {"value", {{"n", i}}}});
  for (int i = 0; i < count; ++i) {
    // Pauses before messages 0, 500 and 1000, about 0.9 s in total, so the reader falls behind but
    // keeps making progress.
    if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(boost::json::parse(slow.read()).at("value").at("n").as_int64(), i);
  }
  EXPECT_EQ(channel_->connectionIds().size(), 1u);
}

// The registry without sockets: members that record what reaches them.
class RecordingMember : public Member {
 public:
  boost::asio::awaitable<bool> wsWrite(std::shared_ptr<const Outbound> message) override {
    // A closed member reports false and records nothing, which lets a test see whether a broadcast
    // copes with a failed write.
    if (closed) co_return false;
    received.push_back(message->bytes);
    co_return true;
  }
  void close() override { closed = true; }
  std::vector<std::string> received;
  bool closed = false;
};

TEST(Registry, JoinAndLeaveGiveFreshIdentifiersAndAdmitTwo) {
  // Never run: join and leave are called directly and their results are checked at once.
  boost::asio::io_context worker;
  Channel channel({[](const Envelope&) { return Envelope(); }, [](const Envelope&) { return false; }},
                  worker.get_executor());
  auto member = [] { return std::make_shared<RecordingMember>(); };
  // Each step: join (+) or leave (-id); what it gives; the registry after it.
  struct Step {
    // Zero means join; otherwise the identifier to remove, negated, so -2 calls leave(2). The
    // joined field is compared only for join steps.
    int leave;
    std::optional<int64_t> joined;
    std::vector<int64_t> ids;
  };
  // The steps build on each other. Refused joins consume identifiers too: the third join is
  // refused and uses 3, so the next gets 4; the fifth is refused and uses 5, so the last gets 6.
  // Six joins therefore leave the counter at 6.
  const std::vector<Step> steps = {
      {0, 1, {1}},     {0, 2, {1, 2}},      {0, std::nullopt, {1, 2}}, {-1, std::nullopt, {2}},
      {0, 4, {2, 4}},  {0, std::nullopt, {2, 4}}, {-2, std::nullopt, {4}}, {-4, std::nullopt, {}},
      {0, 6, {6}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.leave != 0) {
      channel.leave(-s.leave);
    } else {
      EXPECT_EQ(channel.join(member()), s.joined) << "step " << i;
    }
    EXPECT_EQ(channel.connectionIds(), s.ids) << "step " << i;
  }
  EXPECT_EQ(channel.maxConnId(), 6);
}

TEST(Registry, BroadcastReachesEveryMemberAndSkipsClosedOnes) {
  boost::asio::io_context io;
  Channel channel({[](const Envelope&) { return Envelope(); }, [](const Envelope&) { return false; }},
                  io.get_executor());
  auto a = std::make_shared<RecordingMember>();
  auto b = std::make_shared<RecordingMember>();
  ASSERT_TRUE(channel.join(a));
  ASSERT_TRUE(channel.join(b));
  // Marked closed without leaving, so b is still registered and the broadcast has to deal with a
  // member that refuses the write.
  b->closed = true;
  auto done = boost::asio::co_spawn(io, channel.broadcast(json::object{{"value", nullptr}, {"invokeMethod", "heartCheck"}}),
                                    boost::asio::use_future);
  boost::asio::co_spawn(io, channel.broadcast(std::nullopt), boost::asio::detached);
  // Runs both coroutines on this thread until no work is left. It must come before done.get(),
  // which would otherwise block forever; get() also rethrows anything the first broadcast threw.
  io.run();
  done.get();
  // Exactly one entry, so the absent envelope reached nobody.
  EXPECT_EQ(a->received, (std::vector<std::string>{R"({"invokeMethod":"heartCheck","value":null})"}));
  EXPECT_TRUE(b->received.empty());
  channel.stop();
  EXPECT_TRUE(a->closed);
  EXPECT_FALSE(channel.join(a)) << "a stopped channel admits nobody";
}

}  // namespace
}  // namespace korvane
