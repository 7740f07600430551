// The actions that show a room's display on this PC and list its screens and addresses, with a
// stand-in window host.
#include "controller/display_window_actions.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <set>

#include "common/window_handle.h"
#include "display/display_keys.h"
#include "display/display_server.h"

namespace korvane {
namespace {

namespace json = boost::json;

// Records what it is asked instead of opening windows. A non-empty refuse makes open fail before
// anything is recorded, and an empty string from close means success. Rooms are kept in a set of
// strings, so openRooms lists "12" before "7".
class FakeDisplayWindows : public DisplayWindows {
 public:
  std::vector<ScreenArea> screens() override { return {{"DP-1", true, 0, 0, 1920, 1080}, {"HDMI-1", false, 1920, 0, 1280, 720}}; }
  Opened open(const std::string& room, const std::string& url, const std::string& roomName,
              const std::string& screen) override {
    if (!refuse.empty()) return {{}, refuse};
    calls.push_back("open " + room + " " + url + " " + roomName + " " + screen);
    rooms.insert(room);
    // The screen "gone" plays one that is no longer connected: the host puts the window on DP-1
    // and reports that, so the caller can be told where it really went.
    return {screen == "gone" ? "DP-1" : screen, {}};
  }
  std::string close(const std::string& room) override {
    calls.push_back("close " + room);
    rooms.erase(room);
    return {};
  }
  std::vector<std::string> openRooms() override { return {rooms.begin(), rooms.end()}; }

  std::vector<std::string> calls;
  std::set<std::string> rooms;
  std::string refuse;
};

// Gives an empty object only when there is no message; bytes that are not JSON, or an answer
// without an object as its value, throw and fail the test.
json::object valueOf(Answer answer) {
  const std::optional<Outbound> message = messageOf(std::move(answer));
  if (!message) return {};
  return json::parse(message->bytes).as_object().at("value").as_object();
}

class DisplayWindowActions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane-display-windows-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    keys_ = std::make_unique<DisplayKeys>((dir_ / "display.keys").string());
    server_ = std::make_unique<DisplayServer>(ioc_, *keys_, [](std::string_view) -> Result<std::string> {
      return Status::failure("find", "no files here");
    });
    const Result<uint16_t> bound = server_->listen(0);
    ASSERT_TRUE(bound.ok()) << bound.status().text();
    port_ = bound.value();
    // The window host is set for the whole process, not handed to each action, so
    // closeDisplayWindow and readScreens need no server. The fixture keeps its own pointer to look
    // at the recorded calls.
    setDisplayWindows(windows_);
  }
  void TearDown() override {
    // Taken back first, so that this fixture's host does not stay behind for the next test. No
    // thread runs ioc_ during these tests; the run() after close() carries out what is pending and
    // returns once no work is left.
    setDisplayWindows(nullptr);
    server_->close();
    ioc_.run();
    std::filesystem::remove_all(dir_);
  }

  boost::asio::io_context ioc_;
  std::filesystem::path dir_;
  std::unique_ptr<DisplayKeys> keys_;
  std::unique_ptr<DisplayServer> server_;
  uint16_t port_ = 0;
  std::shared_ptr<FakeDisplayWindows> windows_ = std::make_shared<FakeDisplayWindows>();
};

TEST_F(DisplayWindowActions, OpensTheRoomsDisplayThroughLoopbackWithItsKeyAndNeverAnswersTheKey) {
  const std::string key = keys_->keyOf("12").value();
  const json::object opened =
      valueOf(openDisplayWindow(*server_, json::parse(R"({"room":"12","screen":"HDMI-1","name":"密室 A","request":"o1"})").as_object()));
  // Comparing the whole answer shows that it has no key and no address with one in it. The key
  // goes only to the window host, in the URL checked below.
  EXPECT_EQ(json::serialize(opened), R"({"open":["12"],"request":"o1","room":"12","screen":"HDMI-1","success":true})");
  ASSERT_EQ(windows_->calls.size(), 1U);
  EXPECT_EQ(windows_->calls[0],
            "open 12 http://127.0.0.1:" + std::to_string(port_) + "/display.html?key=" + key + " 密室 A HDMI-1");
  // Without a name the room's id titles it; the host says where it went.
  const json::object moved = valueOf(openDisplayWindow(*server_, json::parse(R"({"room":"7","screen":"gone"})").as_object()));
  // The answer names the screen the host reported, while the recorded call still has the one asked
  // for. The 7 before it is the room's id standing in for the missing name.
  EXPECT_EQ(moved.at("screen"), "DP-1");
  EXPECT_NE(windows_->calls.back().find(" 7 gone"), std::string::npos) << windows_->calls.back();
  EXPECT_EQ(json::serialize(moved.at("open")), R"(["12","7"])");

  const json::object closed = valueOf(closeDisplayWindow(json::parse(R"({"room":"12"})").as_object()));
  EXPECT_EQ(json::serialize(closed), R"({"open":["7"],"room":"12","success":true})");
  const json::object screens = valueOf(readScreens({}));
  EXPECT_EQ(json::serialize(screens),
            R"({"open":["7"],"screens":[{"height":1080,"name":"DP-1","primary":true,"width":1920,"x":0,"y":0},)"
            R"({"height":720,"name":"HDMI-1","primary":false,"width":1280,"x":1920,"y":0}],"success":true})");
}

TEST_F(DisplayWindowActions, RefusesEveryMalformedMemberAndTouchesNoWindow) {
  const std::string tooLong(201, 'n');
  // Texts of 65, 129 and 201 characters are too long for room, screen and name. A null name is not
  // the same as none, and an unknown member is refused rather than ignored, so a caller cannot
  // supply a url of its own to be shown.
  const struct {
    std::string value;
    const char* error;
  } cases[] = {
      {R"({"screen":"DP-1"})", "invalid"},
      {R"({"room":"","screen":"DP-1"})", "invalid"},
      {R"({"room":12,"screen":"DP-1"})", "invalid"},
      {R"({"room":")" + std::string(65, 'r') + R"(","screen":"DP-1"})", "invalid"},
      {R"({"room":"12"})", "invalid"},
      {R"({"room":"12","screen":1})", "invalid"},
      {R"({"room":"12","screen":")" + std::string(129, 's') + R"("})", "invalid"},
      {R"({"room":"12","screen":"DP-1","name":")" + tooLong + R"("})", "invalid"},
      {R"({"room":"12","screen":"DP-1","name":null})", "invalid"},
      {R"({"room":"12","screen":"DP-1","url":"http://elsewhere/"})", "invalid"},
      {R"({"room":"12","screen":"DP-1","request":7})", "invalid"},
  };
  for (const auto& c : cases) {
    const json::object refused = valueOf(openDisplayWindow(*server_, json::parse(c.value).as_object()));
    EXPECT_EQ(refused.at("success"), false) << c.value;
    EXPECT_EQ(refused.at("error"), c.error) << c.value;
  }
  // Closing takes a room and no screen, so a request that would do for opening is refused here.
  for (const char* value : {R"({})", R"({"room":"12","screen":"DP-1"})", R"({"room":[]})"}) {
    EXPECT_EQ(valueOf(closeDisplayWindow(json::parse(value).as_object())).at("error"), "invalid") << value;
  }
  EXPECT_EQ(valueOf(readScreens(json::parse(R"({"all":true})").as_object())).at("error"), "invalid");
  // All of the refusals above came before the host was asked anything.
  EXPECT_TRUE(windows_->calls.empty());
}

TEST_F(DisplayWindowActions, WithoutAWindowHostOrWhenItFailsTheRefusalSaysSo) {
  // The host's own words do not become the error: the caller gets the fixed code notOpened. With
  // no host at all the code is noWindow, and since the requests below are well formed it cannot be
  // confused with invalid.
  windows_->refuse = "no screen";
  const json::object failed = valueOf(openDisplayWindow(*server_, json::parse(R"({"room":"12","screen":"DP-1"})").as_object()));
  EXPECT_EQ(failed.at("error"), "notOpened");
  setDisplayWindows(nullptr);
  EXPECT_EQ(valueOf(openDisplayWindow(*server_, json::parse(R"({"room":"12","screen":"DP-1"})").as_object())).at("error"), "noWindow");
  EXPECT_EQ(valueOf(closeDisplayWindow(json::parse(R"({"room":"12"})").as_object())).at("error"), "noWindow");
  EXPECT_EQ(valueOf(readScreens({})).at("error"), "noWindow");
}

TEST(ReadInterfaces, EveryIpv4AddressButLoopbackWithItsPrefix) {
  using Family = platform::InterfaceAddress::Family;
  // The interfaces are passed in, so the result does not depend on the machine running the test.
  // lo goes because it is loopback and the second eth0 entry because it is IPv6; the other two
  // keep their order.
  const std::vector<platform::InterfaceAddress> listed = {
      {"lo", Family::ipv4, {127, 0, 0, 1}, 8},
      {"eth0", Family::ipv4, {192, 168, 1, 20}, 24},
      {"eth0", Family::ipv6, {}, 0},
      {"krv-br", Family::ipv4, {10, 77, 0, 1}, 24},
  };
  EXPECT_EQ(json::serialize(valueOf(readInterfaces(listed, json::parse(R"({"request":"i1"})").as_object()))),
            R"({"interfaces":[{"address":"192.168.1.20","name":"eth0","prefixLength":24},)"
            R"({"address":"10.77.0.1","name":"krv-br","prefixLength":24}],"request":"i1","success":true})");
  EXPECT_EQ(valueOf(readInterfaces(listed, json::parse(R"({"shop":"5"})").as_object())).at("error"), "invalid");
}

}  // namespace
}  // namespace korvane
