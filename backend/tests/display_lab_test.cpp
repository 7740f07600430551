// The room displays of the built executable on the shop network, in the network lab: Korvane in
// krv-pc (10.77.0.1), the shop's screens and a board in krv-b1 (10.77.0.11, more addresses as
// needed). Whatever the displays do, a console on the PC goes on commanding the board.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/korvane_process.h"
#include "support/netns.h"
#include "support/ws_client.h"

namespace korvane {
namespace {

using test::inNetns;
using test::KorvaneProcess;
using test::TempHome;
using test::UdpPeer;
namespace json = boost::json;
namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr const char* kPc = "10.77.0.1";
constexpr uint16_t kConsolePort = 31001;
constexpr uint16_t kDisplayPort = 31002;

// Whether anything accepts at address:port from the calling thread's namespace.
bool answers(const std::string& address, uint16_t port) {
  asio::io_context ioc;
  test::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address(address), port}, ec);
  return !ec;
}

// True when the peer ends the connection within limit.
bool closedWithin(test::tcp::socket& socket, std::chrono::milliseconds limit) {
  socket.non_blocking(true);
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<char> buffer(65536);
  while (std::chrono::steady_clock::now() < until) {
    boost::system::error_code ec;
    socket.read_some(asio::buffer(buffer), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(10ms);
    } else if (ec) {
      return true;
    }
  }
  return false;
}

// A GET of target at the PC's display port, from the calling thread's namespace.
test::http::response<test::http::string_body> get(const std::string& target) {
  asio::io_context ioc;
  test::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address(kPc), kDisplayPort});
  test::http::request<test::http::empty_body> request(test::http::verb::get, target, 11);
  request.set(test::http::field::host, "10.77.0.1:31002");
  test::http::write(socket, request);
  test::beast::flat_buffer buffer;
  test::http::response<test::http::string_body> response;
  test::http::read(socket, buffer, response);
  return response;
}

// A screen of the shop: a WebSocket client connected from source (made inside its namespace).
class ShopDisplay {
 public:
  ShopDisplay(const std::string& source, const std::string& key) : ws_(ioc_) {
    auto& socket = ws_.next_layer();
    socket.open(test::tcp::v4());
    socket.bind({asio::ip::make_address(source), 0});
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address(kPc), kDisplayPort}, ec);
    if (ec) return;
    ws_.handshake(response_, std::string(kPc) + ":31002", "/ws?key=" + key, ec);
    if (!ec) {
      status_ = 101;
    } else if (ec == test::websocket::error::upgrade_declined) {
      status_ = response_.result_int();
    }
  }
  // 101 when upgraded, else the refusal's status; 0 when nothing answered.
  unsigned status() const { return status_; }
  json::object read() {
    test::beast::flat_buffer buffer;
    ws_.read(buffer);
    return json::parse(test::beast::buffers_to_string(buffer.data())).as_object();
  }
  void send(const std::string& text) { ws_.write(asio::buffer(text)); }
  bool closedWithin(std::chrono::milliseconds limit) { return korvane::closedWithin(ws_.next_layer(), limit); }
  // Ends a read waiting on another thread.
  void shutdown() {
    boost::system::error_code ignored;
    ws_.next_layer().shutdown(test::tcp::socket::shutdown_both, ignored);
  }

 private:
  asio::io_context ioc_;
  test::websocket::stream<test::tcp::socket> ws_;
  test::websocket::response_type response_;
  unsigned status_ = 0;
};

// Runs f in the board's namespace: a screen of the shop.
template <typename F>
auto fromBoard(F f) {
  return inNetns("krv-b1", f);
}

// The backend's resident memory in KiB.
long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class DisplayLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::labAvailable()) GTEST_SKIP() << "the network lab needs root and iproute2";
    test::netlab("up 1");
    korvane_ = std::make_unique<KorvaneProcess>(home_.path, std::map<std::string, std::string>{}, "krv-pc");
    ASSERT_TRUE(inNetns("krv-pc", [] { return test::waitForPort(kConsolePort); }));
    test::waitForText(test::todaysLog(home_), "The local IP list");
    console_ = inNetns("krv-pc", [this] { return std::make_unique<test::WsClient>(kConsolePort, test::channelTarget(home_)); });
    board_ = std::make_unique<UdpPeer>("krv-b1", "0.0.0.0", 8701);
  }
  void TearDown() override {
    console_.reset();
    korvane_.reset();
    if (test::labAvailable()) test::netlab("down");
  }

  // Sends an action and gives the value of its answer to this request (other traffic skipped).
  json::object ask(const std::string& method, json::object value) {
    const std::string request = "t" + std::to_string(++requests_);
    value["request"] = request;
    console_->send(json::serialize(json::object{{"invokeMethod", method}, {"value", value}}));
    for (;;) {
      const json::value message = json::parse(console_->read());
      const json::value* answer = message.as_object().if_contains("value");
      if (message.at("invokeMethod") == method.c_str() && answer != nullptr && answer->is_object() &&
          answer->as_object().if_contains("request") != nullptr && answer->at("request") == request.c_str()) {
        return answer->as_object();
      }
    }
  }

  void shopNetwork(bool on) {
    const json::object saved = ask("saveRoomSettings", {{"shop", "5"}, {"displayNetwork", {{"enabled", on}, {"address", kPc}}}});
    ASSERT_EQ(saved.at("success"), true) << json::serialize(saved);
    // The listener follows the save on the backend's I/O thread.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (fromBoard([] { return answers(kPc, kDisplayPort); }) != on) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the shop network listener did not follow the save";
      std::this_thread::sleep_for(20ms);
    }
  }

  // The room's display address with its key: {"address", "key", "room"}.
  json::object displayOf(const char* room, const char* method = "readDisplayKeys") {
    const json::object answer = std::string_view(method) == "readDisplayKeys"
                                    ? ask(method, {{"rooms", json::array{room}}})
                                    : ask(method, {{"room", room}});
    EXPECT_EQ(answer.at("success"), true) << json::serialize(answer);
    return answer.at("displays").at(0).as_object();
  }
  // The key, after checking that the address carries it at the shop network's address.
  std::string keyOf(const char* room, const char* method = "readDisplayKeys") {
    const json::object display = displayOf(room, method);
    const std::string key(display.at("key").as_string());
    EXPECT_EQ(std::string(display.at("address").as_string()), "http://10.77.0.1:31002/display.html?key=" + key);
    return key;
  }

  std::unique_ptr<ShopDisplay> display(const std::string& key, const std::string& source = "10.77.0.11") {
    return fromBoard([&] { return std::make_unique<ShopDisplay>(source, key); });
  }

  // The console's command reaches the board as it is sent.
  void consoleCommandsTheBoard() {
    const uint8_t marker = static_cast<uint8_t>(++commands_);
    console_->send(R"({"invokeMethod":"forwardData","value":{"command":[)" + std::to_string(marker) +
                   R"(],"deviceAddr":"10.77.0.11"}})");
    const auto datagram = board_->receive();
    ASSERT_TRUE(datagram) << "the board heard nothing from the console";
    EXPECT_EQ(datagram->bytes, std::vector<uint8_t>{marker});
  }

  TempHome home_;
  std::unique_ptr<KorvaneProcess> korvane_;
  std::unique_ptr<test::WsClient> console_;
  std::unique_ptr<UdpPeer> board_;
  int requests_ = 0;
  int commands_ = 0;
};

TEST_F(DisplayLabTest, TheShopNetworkAnswersOnlyWhileTurnedOnAndTheConsoleChannelNever) {
  // Off: the address is this PC's own.
  const json::object local = displayOf("12");
  const std::string key(local.at("key").as_string());
  EXPECT_EQ(std::string(local.at("address").as_string()), "http://127.0.0.1:31002/display.html?key=" + key);
  EXPECT_FALSE(fromBoard([] { return answers(kPc, kDisplayPort); }));
  EXPECT_FALSE(fromBoard([] { return answers(kPc, kConsolePort); }));

  shopNetwork(true);
  EXPECT_EQ(keyOf("12"), key);
  // The page's own files come with the display page; whatever it answers carries the headers.
  const auto page = fromBoard([&] { return get("/display.html?key=" + key); });
  EXPECT_NE(page["Content-Security-Policy"].find("ws://10.77.0.1:31002"), std::string::npos);
  EXPECT_EQ(page["Referrer-Policy"], "no-referrer");
  auto screen = display(key);
  ASSERT_EQ(screen->status(), 101U);
  EXPECT_EQ(screen->read().at("room"), "12");
  EXPECT_FALSE(fromBoard([] { return answers(kPc, kConsolePort); }));
  consoleCommandsTheBoard();

  shopNetwork(false);
  EXPECT_TRUE(screen->closedWithin(5s));
  EXPECT_FALSE(fromBoard([] { return answers(kPc, kConsolePort); }));
  consoleCommandsTheBoard();
}

TEST_F(DisplayLabTest, WrongAndRenewedKeysAndADisplaySendingAFrameAreRefused) {
  shopNetwork(true);
  const std::string key = keyOf("12");
  EXPECT_EQ(display(std::string(32, '0'))->status(), 403U);
  EXPECT_EQ(display("")->status(), 403U);
  auto old = display(key);
  ASSERT_EQ(old->status(), 101U);
  old->read();

  const std::string renewed = keyOf("12", "renewDisplayKey");
  EXPECT_NE(renewed, key);
  EXPECT_TRUE(old->closedWithin(5s));
  EXPECT_EQ(display(key)->status(), 403U);
  consoleCommandsTheBoard();

  auto talker = display(renewed);
  ASSERT_EQ(talker->status(), 101U);
  talker->read();
  talker->send("hello");
  EXPECT_TRUE(talker->closedWithin(5s));
  consoleCommandsTheBoard();
}

TEST_F(DisplayLabTest, FortyDisplaysAtOnceGetThirtyTwoPlacesAndAThousandIdleConnectionsAreDropped) {
  // Ten more screens' addresses on the shop network: four connections each at most.
  std::vector<std::string> sources;
  for (int i = 100; i < 110; ++i) {
    sources.push_back("10.77.0." + std::to_string(i));
    test::netlab("addr b1 " + sources.back() + "/24");
  }
  shopNetwork(true);
  const std::string key = keyOf("12");
  const long before = residentKib(korvane_->pid());

  std::vector<std::unique_ptr<ShopDisplay>> screens(40);
  std::vector<std::thread> openers;
  for (size_t i = 0; i < screens.size(); ++i) {
    openers.emplace_back([&, i] { screens[i] = display(key, sources[i / 4]); });
  }
  for (std::thread& t : openers) t.join();
  int upgraded = 0;
  for (auto& screen : screens) {
    if (screen->status() != 101) continue;
    ++upgraded;
    EXPECT_EQ(screen->read().at("room"), "12");
  }
  EXPECT_EQ(upgraded, 32);
  const long after = residentKib(korvane_->pid());
  std::cout << "backend resident memory: " << before << " KiB, with 32 displays " << after << " KiB\n";
  consoleCommandsTheBoard();
  screens.clear();
  // Their places come free as the listener sees them go.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (display(key)->status() != 101) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the displays that left kept their places";
    std::this_thread::sleep_for(20ms);
  }

  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &files);
  asio::io_context ioc;
  std::vector<test::tcp::socket> idle;
  fromBoard([&] {
    for (int i = 0; i < 1000; ++i) {
      test::tcp::socket socket(ioc);
      socket.open(test::tcp::v4());
      socket.bind({asio::ip::make_address(sources[static_cast<size_t>(i) % sources.size()]), 0});
      boost::system::error_code ec;
      socket.connect({asio::ip::make_address(kPc), kDisplayPort}, ec);
      if (!ec) idle.push_back(std::move(socket));
    }
    return 0;
  });
  // While they are held: the console commands the board and a screen of its own comes in.
  consoleCommandsTheBoard();
  auto screen = display(key);
  EXPECT_EQ(screen->status(), 101U);
  // The bounds close all but a few at once, the header time limit the rest.
  size_t dropped = 0;
  for (test::tcp::socket& socket : idle) if (closedWithin(socket, 10s)) ++dropped;
  EXPECT_EQ(dropped, idle.size());
  consoleCommandsTheBoard();
}

TEST_F(DisplayLabTest, ADisplayThatStopsReadingIsDroppedWhileTheConsoleGoesOn) {
  shopNetwork(true);
  const std::string key = keyOf("12");
  asio::io_context ioc;
  test::tcp::socket stuck(ioc);
  fromBoard([&] {
    stuck.open(test::tcp::v4());
    stuck.set_option(asio::socket_base::receive_buffer_size(4096));
    stuck.connect({asio::ip::make_address(kPc), kDisplayPort});
    return 0;
  });
  const std::string upgrade = "GET /ws?key=" + key +
                              " HTTP/1.1\r\nHost: 10.77.0.1:31002\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  asio::write(stuck, asio::buffer(upgrade));
  // A game on, then large states, one per hint, far more than the socket buffers hold.
  ASSERT_EQ(ask("appendJournal", {{"theme", "12"}, {"kind", "clock"}, {"data", {{"op", "start"}, {"gameLength", 3600000}}}}).at("success"), true);
  const std::string filler(12000, 'x');
  const auto dropped = [this] { return test::readText(test::todaysLog(home_)).find("10.77.0.11: a display stopped reading") != std::string::npos; };
  for (int i = 0; i < 1000 && !dropped(); ++i) {
    const json::object stored =
        ask("appendJournal", {{"theme", "12"}, {"kind", "hint"}, {"data", {{"op", "send"}, {"text", filler + std::to_string(i)}}}});
    ASSERT_EQ(stored.at("success"), true);
  }
  EXPECT_NE(test::waitForText(test::todaysLog(home_), "a display stopped reading").find("10.77.0.11: a display stopped reading"),
            std::string::npos);
  // What the send buffer held still comes, then the end.
  stuck.set_option(asio::socket_base::receive_buffer_size(1 << 22));
  EXPECT_TRUE(closedWithin(stuck, 30s));
  consoleCommandsTheBoard();
}

// Hint sent from the console to shown on a screen, as far as the backend goes: from the append
// leaving the console to the display's state holding it, at 12 displays.
TEST_F(DisplayLabTest, TwelveDisplaysGetEachHintWithinASecond) {
  std::vector<std::string> sources;
  for (int i = 100; i < 103; ++i) {
    sources.push_back("10.77.0." + std::to_string(i));
    test::netlab("addr b1 " + sources.back() + "/24");
  }
  shopNetwork(true);
  const std::string key = keyOf("12");
  ASSERT_EQ(ask("appendJournal", {{"theme", "12"}, {"kind", "clock"}, {"data", {{"op", "start"}, {"gameLength", 3600000}}}}).at("success"), true);

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> arrivals;  // by hint text
  std::vector<std::unique_ptr<ShopDisplay>> screens;
  for (size_t i = 0; i < 12; ++i) {
    screens.push_back(display(key, sources[i / 4]));
    ASSERT_EQ(screens.back()->status(), 101U);
  }
  std::vector<std::thread> readers;
  for (auto& screen : screens) {
    readers.emplace_back([&, s = screen.get()] {
      for (;;) {
        json::object state;
        try {
          state = s->read();
        } catch (const std::exception&) {
          return;  // shut down
        }
        const json::value& hint = state.at("hint");
        if (!hint.is_object()) continue;
        const std::string text(hint.at("text").as_string());
        {
          std::lock_guard lock(mutex);
          arrivals[text].push_back(std::chrono::steady_clock::now());
        }
        arrived.notify_all();
        if (text == "stop") return;
      }
    });
  }
  std::map<std::string, std::chrono::steady_clock::time_point> sent;
  const auto sendHint = [&](const std::string& text) {
    sent[text] = std::chrono::steady_clock::now();
    ask("appendJournal", {{"theme", "12"}, {"kind", "hint"}, {"data", {{"op", "send"}, {"text", text}}}});
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return arrivals[text].size() == screens.size(); });
  };
  constexpr int kHints = 50;
  for (int i = 0; i < kHints; ++i) EXPECT_TRUE(sendHint("hint " + std::to_string(i))) << i;
  EXPECT_TRUE(sendHint("stop"));
  for (auto& screen : screens) screen->shutdown();
  for (std::thread& reader : readers) reader.join();

  std::vector<double> latencies;
  for (int i = 0; i < kHints; ++i) {
    const std::string text = "hint " + std::to_string(i);
    for (const auto at : arrivals[text]) latencies.push_back(std::chrono::duration<double, std::milli>(at - sent[text]).count());
  }
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies[latencies.size() * 99 / 100];
  std::cout << "hint sent to display state, 12 displays, " << latencies.size() << " samples: median "
            << latencies[latencies.size() / 2] << " ms, p99 " << p99 << " ms, max " << latencies.back() << " ms\n";
  EXPECT_LT(p99, 1000.0);
  consoleCommandsTheBoard();
}

}  // namespace
}  // namespace korvane
