// The dispatcher in process, with a stand-in window. HOME is this test's own (see CMakeLists).
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "common/log.h"
#include "common/paths.h"
#include "core/channel.h"
#include "host/window_host.h"
#include "support/ws_client.h"
#include "utils/udp.h"

namespace korvane {
namespace {

namespace json = boost::json;

class FakeWindow : public MainWindow {
 public:
  std::string runScript(const std::string& script) override {
    calls.push_back("script " + script);
    return {};
  }
  std::string openDevTools() override {
    calls.push_back("open");
    return failNextOpen ? (failNextOpen = false, "no devtools") : "";
  }
  std::string closeDevTools() override {
    calls.push_back("close");
    return {};
  }
  std::vector<std::string> calls;
  bool failNextOpen = false;
};

void dispatch(const char* text) {
  invokeActionMethod(json::parse(text).as_object());
}

TEST(Dispatcher, DeveloperToolsToggleOnlyWhenTheWindowSucceeds) {
  dispatch(R"({"invokeMethod":"targetDevTool"})");  // no window yet: nothing happens
  auto window = std::make_shared<FakeWindow>();
  window->failNextOpen = true;
  setMainWindow(window);
  for (int i = 0; i < 3; ++i) dispatch(R"({"invokeMethod":"targetDevTool","value":null})");
  EXPECT_EQ(window->calls, (std::vector<std::string>{"open", "open", "close"}));
  setMainWindow(nullptr);
}

TEST(Dispatcher, ClearConfigReloadsThePageBeforeItsAnswerGoesOut) {
  auto window = std::make_shared<FakeWindow>();
  setMainWindow(window);
  Channel& channel = processChannel();
  test::WsClient console(channel.start(0));
  console.send(R"({"invokeMethod":"clearConfig","value":"not an object"})");
  EXPECT_EQ(console.read(), R"({"invokeMethod":"clearConfig","value":{"fileContent":null}})");
  EXPECT_EQ(window->calls, (std::vector<std::string>{"script window.location.reload()"}));
  channel.stop();
  setMainWindow(nullptr);
}

TEST(LogSwitch, OffSendsMainLinesToStandardErrorWhileTheHostLoggerKeepsTheFile) {
  InitLogger(true);
  const std::string file = joinPath(paths().LoggerFilePath, paths().fileName);
  const auto host = NewHostLogger();
  Info("main: ", "before-off");
  SwitchLogOff();
  Info("main: ", "while-off");
  host->Print("host-while-off");
  SwitchLogOn();
  Info("main: ", "after-on");
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("before-off"), std::string::npos);
  EXPECT_EQ(text.find(" while-off\n"), std::string::npos);
  EXPECT_NE(text.find("webview:\t"), std::string::npos);
  EXPECT_NE(text.find(" host-while-off\n"), std::string::npos);
  EXPECT_NE(text.find("after-on"), std::string::npos);
}

TEST(AddressRule, ListsQualifyingIpv4AddressesInInterfaceOrder) {
  const std::vector<InterfaceAddress> interfaces = {
      {"lo", AF_INET, {127, 0, 0, 1}, 8},
      {"eth0", AF_INET, {192, 168, 1, 23}, 24},
      {"eth0", AF_INET6, {}, 64},
      {"wlan0", AF_INET, {10, 0, 5, 7}, 16},
  };
  UDPUtils record;
  InitBroadcastIP(record, interfaces);
  ASSERT_EQ(record.BroadcastIPList.size(), 2u);
  EXPECT_EQ(record.BroadcastIPList[0].text(), "192.168.1.255:8701");
  EXPECT_EQ(record.BroadcastIPList[1].text(), "10.0.255.255:8701");
  EXPECT_EQ(record.LocalIPList, (std::vector<Ipv4>{{192, 168, 1, 23}, {10, 0, 5, 7}}));
  EXPECT_TRUE(remoteAddrIsLocal(record, {10, 0, 5, 7}));
  EXPECT_FALSE(remoteAddrIsLocal(record, {127, 0, 0, 1}));
}

TEST(DeviceAddress, TheTextBeforeTheColonAtPort8701) {
  EXPECT_EQ(deviceTarget("192.168.1.50:8888")->text(), "192.168.1.50:8701");
  EXPECT_EQ(deviceTarget("10.77.0.11")->text(), "10.77.0.11:8701");
  EXPECT_FALSE(deviceTarget("board-1:8701"));
  EXPECT_FALSE(deviceTarget(""));
}

}  // namespace
}  // namespace korvane
