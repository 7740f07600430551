// The room displays' listener over real loopback sockets: its files and headers, the keys, what
// a display receives, and the bounds. Sources other than 127.0.0.1 are other loopback addresses
// (127.0.0.0/8 all reach this host), so that one test can be many machines.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/display_actions.h"
#include "controller/journal.h"
#include "controller/room_settings_store.h"
#include "display/display_keys.h"
#include "display/display_rooms.h"
#include "display/display_server.h"
#include "display/refusal_log.h"
#include "support/eventually.h"
#include "support/quiet_log.h"

namespace korvane {
namespace {

namespace asio = boost::asio;

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// What the consoles receive of an answer, decoded.
json::object received(Answer answer) {
  // No message, bytes that don't decode and JSON that isn't an object end alike in an empty
  // object, so a caller's at("value") then throws and fails its test.
  const std::optional<Outbound> message = messageOf(std::move(answer));
  if (!message) return {};
  Result<json::value> decoded = decodeJson(message->bytes);
  return decoded.ok() && decoded.value().is_object() ? decoded.value().get_object() : json::object{};
}

// A socket connected to the listener from source.
tcp::socket connectFrom(asio::io_context& ioc, uint16_t port, const std::string& source,
                        const std::string& to = "127.0.0.1") {
  // The socket is bound before it connects, since the binding fixes the source address the
  // listener sees; port 0 leaves the port to the system. A failure at a step here throws.
  tcp::socket socket(ioc);
  socket.open(tcp::v4());
  socket.bind({asio::ip::make_address(source), 0});
  socket.connect({asio::ip::make_address(to), port});
  return socket;
}

// One request on a connection of its own. The socket is a local, so the connection ends on return
// and successive requests don't add up against the limit per address.
http::response<http::string_body> request(uint16_t port, http::verb method, const std::string& target,
                                          const std::string& source = "127.0.0.1") {
  asio::io_context ioc;
  tcp::socket socket = connectFrom(ioc, port, source);
  http::request<http::empty_body> req(method, target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return res;
}

// True when the peer closes (or resets) the connection within limit.
bool closedWithin(tcp::socket& socket, std::chrono::milliseconds limit) {
  // Non-blocking, so that the loop gets back to the clock; a blocking read on a quiet connection
  // would outlast the limit. The socket is left in this mode.
  socket.non_blocking(true);
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<char> buffer(65536);
  // Whatever arrives is thrown away, and without a pause after it, so a long backlog is drained
  // quickly. An error other than would_block, such as end of stream or a reset, counts as the
  // close.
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

// A display: a WebSocket client from source that upgrades with key.
class Display {
 public:
  // Connect and handshake errors are kept in error_ instead of thrown, so a refused upgrade can be
  // checked through status(). Opening and binding still throw, as those are faults of the test's
  // own setup.
  Display(uint16_t port, const std::string& key, const std::string& source = "127.0.0.1",
          const std::string& to = "127.0.0.1")
      : ws_(ioc_) {
    tcp::socket& socket = ws_.next_layer();
    socket.open(tcp::v4());
    socket.bind({asio::ip::make_address(source), 0});
    socket.connect({asio::ip::make_address(to), port}, error_);
    connected_ = !error_;
    if (connected_) ws_.handshake(response_, to + ":" + std::to_string(port), "/ws?key=" + key, error_);
  }
  // 101 when upgraded, else the refusal's status (0 when nothing answered).
  unsigned status() const { return connected_ ? response_.result_int() : 0; }
  // Takes one whole message, blocking without a time limit until it comes, and throws if the
  // connection ends. Tests therefore count their reads: a state left unread is what the next call
  // returns.
  json::object read() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data())).as_object();
  }
  void send(const std::string& text) { ws_.write(asio::buffer(text)); }
  // True when the listener ends the connection within limit (control frames are answered meanwhile).
  bool closedWithin(std::chrono::milliseconds limit) {
    // This reads the TCP socket beneath the WebSocket stream and discards the bytes, so frames are
    // lost to read() afterwards. Call it last on a display.
    auto& socket = beast::get_lowest_layer(ws_);
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    return korvane::closedWithin(socket, limit);
  }

 private:
  // Declared before ws_, which is built on it: members are constructed in this order and destroyed
  // in reverse, so the context outlives its stream.
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  websocket::response_type response_;
  beast::error_code error_;
  bool connected_ = false;
};

// A clock event for room 12; "start" alone carries a game length. The op is a const char*, so it
// is wrapped in a string_view to compare the text and not the pointers.
json::object clockEvent(const char* op) {
  json::object data{{"op", op}};
  if (std::string_view(op) == "start") data["gameLength"] = 3600000.0;
  return {{"theme", "12"}, {"kind", "clock"}, {"data", std::move(data)}};
}

// The room is a room number as text, 12 unless the test is about what another room sees.
json::object hintEvent(json::object data, const char* room = "12") {
  return {{"theme", room}, {"kind", "hint"}, {"data", std::move(data)}};
}

// Runs a real listener on its own thread while the test body plays the clients with blocking
// sockets. Events go in through the journal and come out as states on the displays' connections,
// so what a display reads has passed through the whole chain.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter tells apart the tests of one process and the clock reading those of separate
    // runs, so that no test finds another's keys or journal.
    static int run = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane-display-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
            "-" + std::to_string(++run));
    std::filesystem::create_directories(dir_);
    keys_ = std::make_unique<DisplayKeys>((dir_ / "display.keys").string());
    journal_ = std::make_unique<Journal>((dir_ / "journal").string());
    // Stands in for the files on disk. "index.html" is in the table on purpose: a 404 for it then
    // shows that the server refused the name, not that the file was missing. std::less<> lets find
    // take the string_view as it is.
    server_ = std::make_unique<DisplayServer>(ioc_, *keys_, [](std::string_view name) -> Result<std::string> {
      static const std::map<std::string, std::string, std::less<>> kFiles = {
          {"display.html", "<!doctype html><title>display</title>"},
          {"display/app.js", "console.log(1)"},
          {"index.html", "the console"},
      };
      const auto found = kFiles.find(name);
      if (found == kFiles.end()) return Status::failure("find", "no such file");
      return found->second;
    });
    // Port 0 asks the system for a free port, so runs side by side don't collide; the port
    // actually bound comes back in the result.
    const Result<uint16_t> bound = server_->listen(0);
    ASSERT_TRUE(bound.ok()) << bound.status().text();
    port_ = bound.value();
    // Connected before the thread starts to run the loop, so no handler serves a display while the
    // journal is still being hooked up.
    connectDisplays(*server_, *journal_);
    thread_ = std::thread([this] { ioc_.run(); });
  }

  void TearDown() override {
    // The close is posted, to run on the thread that runs the server's handlers, and waited for,
    // so that it is done before the loop stops. The wait also keeps the captured promise alive
    // until the handler has set it.
    std::promise<void> closed;
    asio::post(ioc_, [&] {
      server_->close();
      closed.set_value();
    });
    closed.get_future().wait();
    // The loop has to end and its thread be joined before the server and journal are destroyed
    // below, or a handler could still be using them.
    work_.reset();
    ioc_.stop();
    thread_.join();
    // The journal's day file closed first: Windows removes no open file, and the removal of the
    // folder then never ended (MinGW's remove_all under Wine).
    server_.reset();
    journal_.reset();
    // With an error code the removal doesn't throw, so a folder that can't be removed doesn't fail
    // a test that passed.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Gets the key as a console does, through the action's answer. A missing member makes at()
  // throw, which fails the test here instead of handing on an empty key.
  std::string keyOf(const std::string& room) {
    const json::object answer = received(readDisplayKeys(*server_, json::object{{"rooms", json::array{room.c_str()}}}));
    return std::string(answer.at("value").at("displays").at(0).at("key").as_string());
  }

  // Goes through the journal and not to the server directly, so the link made by connectDisplays
  // is tested too. A failed ASSERT leaves this helper but not the test that called it.
  void append(const json::object& event) {
    const json::object answer = received(journal_->append(event));
    ASSERT_TRUE(answer.at("value").at("success").as_bool()) << encodeJson(answer);
  }

  std::filesystem::path dir_;
  asio::io_context ioc_;
  // Keeps run() from returning at a moment when no handler is pending; TearDown releases it.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ioc_);
  std::unique_ptr<DisplayKeys> keys_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<DisplayServer> server_;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The page itself is served whatever its query says, as the first case shows; the key counts at
// the /ws upgrade. Paths with dot segments, plain or percent-encoded, must not lead out of the
// display's folder.
TEST_F(DisplayTest, ServesTheDisplayFilesByExactNameWithItsHeaders) {
  const test::QuietLog quiet;
  struct Case {
    http::verb method;
    std::string target;
    unsigned status;
    std::string type;
  };
  const Case cases[] = {
      {http::verb::get, "/display.html?key=00", 200, "text/html; charset=utf-8"},
      {http::verb::get, "/display/app.js", 200, "text/javascript; charset=utf-8"},
      {http::verb::get, "/index.html", 404, ""},  // in the table, not the display's
      {http::verb::get, "/display/../index.html", 404, ""},
      {http::verb::get, "/display/%2e%2e/index.html", 404, ""},
      {http::verb::get, "/", 404, ""},
      {http::verb::post, "/display.html", 405, ""},
      {http::verb::head, "/display.html", 405, ""},
      {http::verb::put, "/ws", 405, ""},
  };
  for (const Case& c : cases) {
    const auto res = request(port_, c.method, c.target);
    SCOPED_TRACE(c.target);
    EXPECT_EQ(res.result_int(), c.status);
    // Checked for refusals as well as for served files. The policy names the WebSocket origin with
    // the port bound for this run, so it can't be a fixed string.
    EXPECT_EQ(res["Content-Security-Policy"], "default-src 'self'; connect-src 'self' ws://127.0.0.1:" +
                                                  std::to_string(port_) + "; frame-ancestors 'none'");
    EXPECT_EQ(res["Referrer-Policy"], "no-referrer");
    if (c.status == 200) {
      EXPECT_EQ(res[http::field::content_type], c.type);
    }
    // HTTP requires a 405 to list the methods that are allowed.
    if (c.status == 405) {
      EXPECT_EQ(res[http::field::allow], "GET");
    }
  }
  EXPECT_EQ(request(port_, http::verb::get, "/display/app.js").body(), "console.log(1)");
}

TEST_F(DisplayTest, RequestHeadersOverEightKiBOrSlowerThanFiveSecondsEndTheConnection) {
  const test::QuietLog quiet;
  asio::io_context ioc;
  {
    tcp::socket socket = connectFrom(ioc, port_, "127.0.0.1");
    // The filler alone passes the bound: 8300 bytes against 8192. The request below comes to 7049
    // bytes, 49 of them outside the filler, and so fits.
    const std::string big =
        "GET /display.html HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(8300, 'a') + "\r\n\r\n";
    asio::write(socket, asio::buffer(big));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 431);
  }
  {
    // Just under the bound is served.
    tcp::socket socket = connectFrom(ioc, port_, "127.0.0.1");
    const std::string fits =
        "GET /display.html HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(7000, 'a') + "\r\n\r\n";
    asio::write(socket, asio::buffer(fits));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 200);
  }
  {
    // Headers trickling in, one line a second, never complete.
    tcp::socket socket = connectFrom(ioc, port_, "127.0.0.1");
    const auto start = std::chrono::steady_clock::now();
    asio::write(socket, asio::buffer(std::string("GET /display.html HTTP/1.1\r\n")));
    bool closed = false;
    // Each pass sends a line and then waits up to a second for the close. If a new line restarted
    // the server's time limit, the loop would run out after eight passes with closed still false.
    for (int i = 0; i < 8 && !closed; ++i) {
      boost::system::error_code ec;
      asio::write(socket, asio::buffer(std::string("X-Slow: 1\r\n")), ec);
      // A write that fails because the peer has already gone counts as the close too.
      closed = closedWithin(socket, 1s) || ec;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed);
    // The clock here starts a little after the server accepted the connection, so the lower bound
    // sits below five seconds; the upper one leaves room for a slow machine.
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, 7s);
  }
}

TEST_F(DisplayTest, OnlyTheRoomsKeyUpgradesAndTheDisplayGetsItsRoomsState) {
  const test::QuietLog quiet;
  const std::string key = keyOf("12");
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(Display(port_, "").status(), 403u);
  EXPECT_EQ(Display(port_, std::string(32, '0')).status(), 403u);
  // A key cut by its last character is refused, so a matching beginning isn't enough.
  EXPECT_EQ(Display(port_, key.substr(0, 31)).status(), 403u);

  Display display(port_, key);
  ASSERT_EQ(display.status(), 101u);
  // The state comes unasked right after the upgrade. Without a game it still has its members: a
  // null hint and an empty clock list.
  json::object state = display.read();
  EXPECT_EQ(state.at("room"), "12");
  EXPECT_EQ(state.at("hint"), nullptr);
  EXPECT_EQ(state.at("clock").as_array().size(), 0u);
}

TEST_F(DisplayTest, AHintAppendedReachesTheRoomsDisplaysAndNothingElseDoes) {
  const test::QuietLog quiet;
  Display display(port_, keyOf("12"));
  Display other(port_, keyOf("13"));
  ASSERT_EQ(display.status(), 101u);
  // Takes the state sent on connecting off both displays, so that the reads below see changes.
  display.read();
  other.read();

  // The room settings as saved; the prepared hints live there and in the journal's settings event.
  server_->settingsSaved("Lab shop", {{"12", DisplaySettings{"en", false, 2700000}}});
  json::object state = display.read();
  EXPECT_EQ(state.at("language"), "en");
  EXPECT_EQ(state.at("showHintCount"), false);
  EXPECT_EQ(state.at("gameLength").to_number<double>(), 2700000.0);
  EXPECT_EQ(state.at("shopName"), "Lab shop");
  EXPECT_EQ(other.read().at("shopName"), "Lab shop") << "the shop's name is every room's";
  append({{"theme", "12"},
          {"kind", "settings"},
          {"data",
           {{"preparedHints", json::array{{{"game", ""}, {"text", "PREPARED-SECRET behind the clock"}}}}}}});

  append(clockEvent("start"));
  // The settings event before it must cause no state of its own: one sent for it would be read
  // here with the clock still empty.
  state = display.read();
  ASSERT_EQ(state.at("clock").as_array().size(), 1u);
  EXPECT_EQ(state.at("clock").at(0).at("op"), "start");

  append(hintEvent({{"op", "send"}, {"text", "Look under the rug"}, {"prepared", 0.0}}));
  append({{"theme", "12"}, {"kind", "command"}, {"data", {{"outcome", "COMMAND-SECRET"}}}});
  append(hintEvent({{"op", "send"}, {"text", "The red key"}}));
  append(hintEvent({{"op", "undo"}}));
  const std::string last = encodeJson(display.read());
  std::string seen = last;
  // States may be merged while the display reads: read until the undo's.
  while (json::parse(seen).at("hintCount").to_number<double>() != 1 ||
         json::parse(seen).at("hint").at("text") != "Look under the rug") {
    seen = encodeJson(display.read());
    ASSERT_EQ(seen.find("SECRET"), std::string::npos) << seen;
  }
  // The first state was read before the loop, whose own check covers just the states read inside
  // it.
  EXPECT_EQ(last.find("SECRET"), std::string::npos) << last;
  EXPECT_EQ(seen.find("prepared"), std::string::npos) << seen;

  append(hintEvent({{"op", "send"}, {"text", "for 13"}}, "13"));
  // The last state this display read was the one for the settings. That the next is its own hint
  // shows that room 12's clock and hints didn't reach it.
  EXPECT_EQ(other.read().at("hint").at("text"), "for 13");
}

TEST_F(DisplayTest, TheDaySoFarIsTheStateOfADisplayOfALaterStart) {
  const test::QuietLog quiet;
  append(clockEvent("start"));
  append(hintEvent({{"op", "send"}, {"text", "first"}}));
  append(hintEvent({{"op", "clear"}}));
  append(hintEvent({{"op", "send"}, {"text", "second"}}));
  // A second server (as after a restart) on the same journal and keys, seeded once.
  asio::io_context ioc;
  // This server's file lookup fails for every name, which doesn't matter here: the test uses the
  // /ws path alone.
  DisplayServer restarted(
      ioc, *keys_, [](std::string_view) -> Result<std::string> { return Status::failure("find", "none"); });
  const Result<uint16_t> bound = restarted.listen(0);
  ASSERT_TRUE(bound.ok());
  connectDisplays(restarted, *journal_);
  std::thread thread([&] { ioc.run(); });
  {
    Display display(bound.value(), keyOf("12"));
    const json::object state = display.read();
    // Two hints were sent and one cleared: the clear took "first" off the screen but not out of
    // the count, so the later server shows "second" with a count of 2.
    EXPECT_EQ(state.at("hint").at("text"), "second");
    EXPECT_EQ(state.at("hintCount").to_number<double>(), 2);
    EXPECT_EQ(state.at("clock").as_array().size(), 1u);
  }
  // Closed before the stop, as the fixture's own server: a stop first could drop the close.
  std::promise<void> closed;
  asio::post(ioc, [&] {
    restarted.close();
    closed.set_value();
  });
  closed.get_future().wait();
  ioc.stop();
  thread.join();
}

TEST_F(DisplayTest, ADisplaySendingAFrameIsClosed) {
  const test::QuietLog quiet;
  Display display(port_, keyOf("12"));
  display.read();
  // Displays only listen, so a data frame from one is reason enough to end its connection.
  display.send("hello");
  EXPECT_TRUE(display.closedWithin(3s));
}

TEST_F(DisplayTest, RenewingAKeyCutsOffItsDisplaysAndOnlyThem) {
  const test::QuietLog quiet;
  const std::string old = keyOf("12");
  Display cut(port_, old);
  Display kept(port_, keyOf("13"));
  cut.read();
  kept.read();

  const json::object answer = received(renewDisplayKey(*server_, json::object{{"room", "12"}, {"request", "r1"}}));
  const json::object& value = answer.at("value").as_object();
  ASSERT_TRUE(value.at("success").as_bool());
  const std::string renewed(value.at("displays").at(0).at("key").as_string());
  EXPECT_NE(renewed, old);
  // No network address is bound in this test, so the address offered to the console is the
  // loopback one.
  EXPECT_EQ(std::string(value.at("displays").at(0).at("address").as_string()),
            "http://127.0.0.1:" + std::to_string(port_) + "/display.html?key=" + renewed);

  EXPECT_TRUE(cut.closedWithin(3s));
  EXPECT_EQ(Display(port_, old).status(), 403u);
  EXPECT_EQ(Display(port_, renewed).status(), 101u);
  // Room 13's connection was open across the renewal; a hint arriving on it shows that it was left
  // alone.
  append(hintEvent({{"op", "send"}, {"text", "still here"}}, "13"));
  EXPECT_EQ(kept.read().at("hint").at("text"), "still here");

  // The key survives in its file, readable by the user alone.
  DisplayKeys reread((dir_ / "display.keys").string());
  // A fresh object reads the file from disk, so this tests what was written and not what the
  // server holds in memory. The old key must be gone from the file as well, or a restart would
  // bring it back.
  ASSERT_TRUE(reread.load().ok());
  EXPECT_EQ(reread.roomOf(renewed), "12");
  EXPECT_EQ(reread.roomOf(old), std::nullopt);
#ifndef _WIN32
  // The mask keeps the permission bits of user, group and others, and the comparison is exact: a
  // single bit for group or others fails it. Windows has no such bits to compare.
  EXPECT_EQ(std::filesystem::status(dir_ / "display.keys").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST_F(DisplayTest, ThirtyTwoKeyedDisplaysAtMost) {
  const test::QuietLog quiet;
  const std::string key = keyOf("12");
  // Held by pointer, because a Display owns an io_context, which can be neither moved nor copied.
  std::vector<std::unique_ptr<Display>> displays;
  for (int i = 0; i < 32; ++i) {
    displays.push_back(std::make_unique<Display>(port_, key, "127.0.1." + std::to_string(i + 1)));
    ASSERT_EQ(displays.back()->status(), 101u) << i;
  }
  // The key is right, so the answer is 503 for a full house and not the 403 of a wrong key.
  EXPECT_EQ(Display(port_, key, "127.0.2.1").status(), 503u);
  // One leaves: a place is free again.
  displays.pop_back();
  // Tried repeatedly, because the server learns of the departure on its own thread, some time
  // after the socket closes here.
  EXPECT_TRUE(eventually([&] { return Display(port_, key, "127.0.2.2").status() == 101u; }));
}

TEST_F(DisplayTest, FourConnectionsPerSourceAddress) {
  const test::QuietLog quiet;
  asio::io_context ioc;
  std::vector<tcp::socket> held;
  // These send nothing: an open connection takes a place before any request is made on it.
  for (int i = 0; i < 4; ++i) held.push_back(connectFrom(ioc, port_, "127.0.3.1"));
  tcp::socket fifth = connectFrom(ioc, port_, "127.0.3.1");
  // The connect itself succeeds, and the refusal shows as a close. Three seconds is less than the
  // five allowed for headers, so that time limit can't be what ended it.
  EXPECT_TRUE(closedWithin(fifth, 3s));
  // Another address is served meanwhile.
  EXPECT_EQ(request(port_, http::verb::get, "/display.html", "127.0.3.2").result_int(), 200u);
  held.pop_back();
  EXPECT_TRUE(eventually(
      [&] { return request(port_, http::verb::get, "/display.html", "127.0.3.1").result_int() == 200u; }));
}

TEST_F(DisplayTest, TheShopNetworkAnswersOnlyWhileTurnedOnAndOnlyAtItsAddress) {
  const test::QuietLog quiet;
  asio::io_context ioc;
  // Tests no more than whether something accepts on that address and port; a new socket each time,
  // closed on return.
  const auto reachable = [&](const std::string& address) {
    tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address(address), port_}, ec);
    return !ec;
  };
  EXPECT_FALSE(reachable("127.0.0.2"));
  EXPECT_FALSE(server_->bindNetwork("0.0.0.0").ok());
  EXPECT_FALSE(server_->bindNetwork("::").ok());
  ASSERT_TRUE(server_->bindNetwork("127.0.0.2").ok());
  EXPECT_TRUE(eventually([&] { return reachable("127.0.0.2"); }));
  EXPECT_FALSE(reachable("127.0.0.3"));
  // The host given out for displays follows the network address while it is bound, so that the
  // links shown work from other machines.
  EXPECT_EQ(server_->displayHost(), "127.0.0.2:" + std::to_string(port_));

  Display network(port_, keyOf("12"), "127.0.0.9", "127.0.0.2");
  ASSERT_EQ(network.status(), 101u);
  Display local(port_, keyOf("12"));
  network.read();
  local.read();
  // Turning the network off must do more than stop new connections: a display that came in by that
  // address is cut off too, while the loopback one stays.
  ASSERT_TRUE(server_->bindNetwork(std::nullopt).ok());
  EXPECT_TRUE(network.closedWithin(3s));
  EXPECT_TRUE(eventually([&] { return !reachable("127.0.0.2"); }));
  append(clockEvent("start"));
  EXPECT_EQ(local.read().at("clock").as_array().size(), 1u) << "loopback displays stay";
}

TEST_F(DisplayTest, SavedRoomSettingsReachTheDisplaysAndPlaceTheNetworkListener) {
  const test::QuietLog quiet;
  RoomSettingsStore store((dir_ / "rooms.json").string());
  // From here on a save in the store is all it takes; the test makes no call of its own to
  // settingsSaved or bindNetwork.
  followRoomSettings(*server_, store);
  Display display(port_, keyOf("12"));
  display.read();
  const auto save = [&](json::object network) {
    const Envelope saved =
        store.save(json::object{{"shop", "5"},
                                {"rooms", {{"12", {{"language", "en"}, {"showHintCount", false}}}}},
                                {"shopName", "Lab shop"},
                                {"displayNetwork", std::move(network)}});
    ASSERT_TRUE(saved->at("value").at("success").as_bool()) << encodeJson(*saved);
  };
  save({{"enabled", true}, {"address", "127.0.0.2"}});
  const json::object state = display.read();
  EXPECT_EQ(state.at("language"), "en");
  EXPECT_EQ(state.at("showHintCount"), false);
  EXPECT_EQ(state.at("shopName"), "Lab shop");
  // The listener may come up a little after the save returns. Until then the connect fails,
  // status() gives 0 and the attempt is repeated.
  EXPECT_TRUE(
      eventually([&] { return Display(port_, keyOf("12"), "127.0.0.9", "127.0.0.2").status() == 101u; }));

  // On with no address chosen is not every address: nothing beyond loopback.
  save({{"enabled", true}, {"address", ""}});
  asio::io_context ioc;
  EXPECT_TRUE(eventually([&] {
    tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.2"), port_}, ec);
    // Asks for a refusal in particular and not just an error, as that is the sign that nothing
    // listens there any longer.
    return ec == asio::error::connection_refused;
  }));
  EXPECT_EQ(server_->displayHost(), "127.0.0.1:" + std::to_string(port_));
}

TEST_F(DisplayTest, ADisplayThatStopsReadingIsDropped) {
  const test::QuietLog quiet;
  asio::io_context ioc;
  tcp::socket stuck(ioc);
  stuck.open(tcp::v4());
  // Set before the connect, so that the small receive window applies from the start and the
  // server's writes stall early. This is why the test uses a bare socket and not a Display.
  stuck.set_option(asio::socket_base::receive_buffer_size(4096));
  stuck.connect({asio::ip::address_v4::loopback(), port_});
  const std::string upgrade =
      "GET /ws?key=" + keyOf("12") +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  // The answer to the upgrade is left unread, like all that follows it.
  asio::write(stuck, asio::buffer(upgrade));
  append(clockEvent("start"));
  // Large states, far more than the socket buffers hold.
  const std::string filler(12000, 'x');
  // Some 12 MB of hint text, 1000 times 12,000 characters. The pause after each hundredth hint
  // lets the server's thread write in between, since states that wait can be merged into one.
  for (int i = 0; i < 1000; ++i) {
    append(hintEvent({{"op", "send"}, {"text", filler + std::to_string(i)}}));
    if (i % 100 == 99) std::this_thread::sleep_for(100ms);
  }
  // Reading starts only now: it drains what the buffers still hold and must then come to the end
  // of the connection.
  EXPECT_TRUE(closedWithin(stuck, 5s));
}

// The rules for a room's state, without sockets: events go in through apply and the state comes
// out as JSON text. The expected clockEvents is how many clock events the state still lists.
TEST(DisplayRooms, HintsAndTheClockSinceTheLastStart) {
  struct Case {
    const char* name;
    std::vector<json::object> events;
    json::value hint;
    double count;
    size_t clockEvents;
  };
  // Stamps a copy of the event, so each case sets its own times.
  const auto at = [](json::object e, double ts) {
    e["ts"] = ts;
    return e;
  };
  // In the undo case "a" is sent at 2, "b" at 3, and the undo at 4 takes back "b": the hint is "a"
  // again with its own time 2, and the count falls to 1. In the second-start case the start at 4
  // is not listed, which leaves start, pause and escape: 3.
  const Case cases[] = {
      {"no game", {}, nullptr, 0, 0},
      {"send, send, undo",
       {at(clockEvent("start"), 1), at(hintEvent({{"op", "send"}, {"text", "a"}}), 2),
        at(hintEvent({{"op", "send"}, {"text", "b"}}), 3), at(hintEvent({{"op", "undo"}}), 4)},
       json::object{{"text", "a"}, {"ts", 2}},
       1,
       1},
      {"clear keeps the count",
       {at(clockEvent("start"), 1), at(hintEvent({{"op", "send"}, {"text", "a"}}), 2),
        at(hintEvent({{"op", "clear"}}), 3)},
       nullptr,
       1,
       1},
      {"a second start changes nothing",
       {at(clockEvent("start"), 1), at(hintEvent({{"op", "send"}, {"text", "a"}}), 2),
        at(clockEvent("pause"), 3), at(clockEvent("start"), 4), at(clockEvent("escape"), 5)},
       json::object{{"text", "a"}, {"ts", 2}},
       1,
       3},
      {"reset ends the game; a start opens a new one",
       {at(clockEvent("start"), 1), at(hintEvent({{"op", "send"}, {"text", "a"}}), 2),
        at(clockEvent("reset"), 3), at(clockEvent("start"), 4)},
       nullptr,
       0,
       1},
      {"events before any start",
       {at(clockEvent("pause"), 1), at(hintEvent({{"op", "undo"}}), 2), at(clockEvent("bogus"), 3)},
       nullptr,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRooms rooms;
    for (const json::object& e : c.events) rooms.apply(e);
    const json::object state = json::parse(rooms.stateOf("12", 99)).as_object();
    // Boost.JSON holds an integer and a double to be unequal, so the hint's ts must be written as
    // a whole number. The numbers below go through to_number and may be either.
    EXPECT_EQ(state.at("hint"), c.hint);
    EXPECT_EQ(state.at("hintCount").to_number<double>(), c.count);
    EXPECT_EQ(state.at("clock").as_array().size(), c.clockEvents);
    EXPECT_EQ(state.at("now").to_number<double>(), 99);
  }
}

TEST(RefusalLog, OneLinePerAddressAndMinuteWithTheRestCounted) {
  // The sink and the times are passed in, so the test collects the lines and steps through a
  // minute and a half without waiting.
  std::vector<std::string> lines;
  RefusalLog log([&](const std::string& line) { lines.push_back(line); });
  const auto t0 = RefusalLog::Clock::time_point{} + std::chrono::hours(1);
  log.refuse("10.0.0.5", "wrong key", t0);
  log.refuse("10.0.0.5", "wrong key", t0 + 10s);
  log.refuse("10.0.0.6", "wrong key", t0 + 20s);
  log.refuse("10.0.0.5", "wrong key", t0 + 59s);
  // A minute after this address's first line the next refusal is written again, with the two at 10
  // and 59 seconds as its count. The other address waited 70 seconds with nothing held back, so
  // its line has no count.
  log.refuse("10.0.0.5", "too many", t0 + 61s);
  log.refuse("10.0.0.6", "wrong key", t0 + 90s);
  const std::vector<std::string> expected = {
      "10.0.0.5: wrong key",
      "10.0.0.6: wrong key",
      "10.0.0.5: too many (and 2 more refused in the minute before)",
      "10.0.0.6: wrong key",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(DisplayTest, AnswersWithDisplayKeysAreLoggedWithoutThem) {
  const test::QuietLog quiet;
  const std::string key = keyOf("12");
  // An answer has two sides: the bytes for the console, which must carry the key, and the summary
  // for the log, which must name the method without it.
  const std::optional<Outbound> read =
      messageOf(readDisplayKeys(*server_, json::object{{"rooms", json::array{"12"}}}));
  const std::optional<Outbound> renewed = messageOf(renewDisplayKey(*server_, json::object{{"room", "13"}}));
  for (const auto& [method, message] : {std::pair{"readDisplayKeys", read}, std::pair{"renewDisplayKey", renewed}}) {
    ASSERT_TRUE(message.has_value()) << method;
    EXPECT_NE(message->bytes.find("\"key\":"), std::string::npos) << method;
    EXPECT_NE(message->summary.find(method), std::string::npos) << message->summary;
    EXPECT_EQ(message->summary.find("key\""), std::string::npos) << message->summary;
  }
  // Looks for the key's value as well as its name. This is possible for the read alone, as room
  // 12's key was fetched above.
  EXPECT_EQ(read->summary.find(key), std::string::npos) << read->summary;
}

}  // namespace
}  // namespace korvane
