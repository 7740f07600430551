// The dispatcher in process, with a stand-in window. HOME is this test's own (see CMakeLists).
#include "controller/dispatcher.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "common/log.h"
#include "common/paths.h"
#include "common/window_handle.h"
#include "core/json.h"
#include "utils/udp.h"

namespace korvane {
namespace {

namespace json = boost::json;

// Records every call in order, so a test can compare the whole sequence and catch extra calls as
// well as missing ones. An empty return stands for success, and any text is the error.
class FakeWindow : public MainWindow {
 public:
  std::string runScript(const std::string& script) override {
    calls.push_back("script " + script);
    return {};
  }
  std::string openDevTools() override {
    calls.push_back("open");
    // The comma expression clears the flag before yielding the error, so exactly one open fails
    // and the next succeeds.
    return failNextOpen ? (failNextOpen = false, "no devtools") : "";
  }
  std::string closeDevTools() override {
    calls.push_back("close");
    return {};
  }
  std::vector<std::string> calls;
  bool failNextOpen = false;
};

// Actions whose link has no socket: their sends fail silently.
boost::asio::io_context io;
// Construction runs top to bottom and destruction in reverse, so io must stay above link, and link
// above action, since each is built from the one before.
UdpLink link(io, [](Envelope) -> boost::asio::awaitable<void> { co_return; });
Action action{link};

// The text must hold a JSON object: parse or as_object throws on anything else, which fails the
// test.
Envelope dispatch(const char* text) {
  return invokeActionMethod(action, json::parse(text).as_object()).envelope;
}

TEST(Dispatcher, DeveloperToolsToggleOnlyWhenTheWindowSucceeds) {
  dispatch(R"({"invokeMethod":"targetDevTool"})");  // no window yet: nothing happens
  auto window = std::make_shared<FakeWindow>();
  window->failNextOpen = true;
  setMainWindow(window);
  // The first open fails, so the tools still count as closed and the second call opens again; that
  // one succeeds, so the third closes.
  for (int i = 0; i < 3; ++i) dispatch(R"({"invokeMethod":"targetDevTool","value":null})");
  EXPECT_EQ(window->calls, (std::vector<std::string>{"open", "open", "close"}));
  // The main window outlives a test, so it is cleared here to let the next one start with none.
  setMainWindow(nullptr);
}

TEST(Dispatcher, ClearConfigReloadsThePageBeforeItsAnswerGoesOut) {
  auto window = std::make_shared<FakeWindow>();
  setMainWindow(window);
  // The dispatcher gives the answer back for broadcasting once the reload has been asked for.
  const Envelope answer = dispatch(R"({"invokeMethod":"clearConfig","value":"not an object"})");
  EXPECT_EQ(window->calls, (std::vector<std::string>{"script window.location.reload()"}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(encodeJson(*answer), R"({"invokeMethod":"clearConfig","value":{"fileContent":null}})");
  setMainWindow(nullptr);
}

TEST(Dispatcher, FileWindowAndProcessActionsRunOffTheIoThread) {
  // Each pair holds a message and whether it blocks. Names match by exact case, and a method that
  // is not a string gives false instead of throwing.
  const std::pair<const char*, bool> cases[] = {
      {R"({"invokeMethod":"initWebSocket"})", true},  {R"({"invokeMethod":"initConfig"})", true},
      {R"({"invokeMethod":"clearConfig"})", true},    {R"({"invokeMethod":"openConfigDir"})", true},
      {R"({"invokeMethod":"targetDevTool"})", true},  {R"({"invokeMethod":"forwardData"})", false},
      {R"({"invokeMethod":"heartCheck"})", false},    {R"({"invokeMethod":7})", false},
      {R"({"invokeMethod":"InitWebSocket"})", false},
  };
  for (const auto& [text, blocks] : cases) EXPECT_EQ(actionBlocks(json::parse(text).as_object()), blocks) << text;
  EXPECT_FALSE(actionBlocks(std::nullopt));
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
  std::ifstream in(pathFromUtf8(file));  // the home folder may be named outside ASCII
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("before-off"), std::string::npos);
  // The leading space matters: "host-while-off" also contains "while-off", so a bare search would
  // find the host's line and fail.
  EXPECT_EQ(text.find(" while-off\n"), std::string::npos);
  EXPECT_NE(text.find("webview:\t"), std::string::npos);
  EXPECT_NE(text.find(" host-while-off\n"), std::string::npos);
  EXPECT_NE(text.find("after-on"), std::string::npos);
}

}  // namespace
}  // namespace korvane
