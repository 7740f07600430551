// The built program in its window, under Xvfb with a tray host: what the operator sees and does.
// Root only: the whole test runs in a network namespace of its own, so the console page that
// connects to the backend never reaches the machine's networks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "common/paths.h"
#include "controller/journal.h"
#include "host/app_window_command.h"
#include "host/asset_table.h"
#include "host/console_files.h"
#include "support/desktop.h"
#include "support/eventually.h"
#include "support/korvane_process.h"
#include "support/netns.h"
#include "support/own_network.h"
#include "support/ws_client.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::Desktop;
using test::ownNetworkNamespace;
using test::waitForLog;
using test::TempHome;

std::pair<std::time_t, long> changeTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (ownNetworkNamespace()) desktop = new Desktop();
  }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }
  void SetUp() override {
    if (desktop == nullptr)
      GTEST_SKIP() << "needs root: the desktop tests run in a network namespace of their own";
  }

  std::unique_ptr<Child> startKorvane(const std::string& outName = "korvane.out") {
    std::map<std::string, std::string> env = desktop->env();
    env["HOME"] = home.path.string();
    return std::make_unique<Child>(std::vector<std::string>{test::kKorvaneExe}, env, "",
                                   (home.path / outName).string());
  }

  // Started, its page loaded and the console connected.
  std::unique_ptr<Child> startLoaded(size_t starts = 1) {
    auto korvane = startKorvane();
    const fs::path log = test::todaysLog(home);
    EXPECT_TRUE(waitForLog(log, "page loaded (ok)", starts)) << test::readText(log);
    EXPECT_TRUE(waitForLog(log, "\"initWebSocket\"", starts)) << test::readText(log);
    return korvane;
  }

  std::string token() const { return test::readText(home.data() / "channel.token"); }

  static Desktop* desktop;
  TempHome home;
};

Desktop* DesktopTest::desktop = nullptr;

TEST_F(DesktopTest, WindowShowsTheConsoleFromItsRestoredFiles) {
  auto korvane = startLoaded();
  EXPECT_FALSE(desktop->windows("^Korvane$").empty());

  const fs::path resources = home.data() / "resources";
  const auto expected = computeChecksums(bundledAssets());
  ASSERT_TRUE(expected.ok()) << expected.status().text();
  EXPECT_EQ(test::readText(resources / "checksums.json"), encodeChecksums(expected.value()));
  EXPECT_EQ(test::readText(resources / "app/index.html"),
            bundledAssets().Asset("resources/app/index.html").value());
  EXPECT_EQ(test::readText(resources / "icon.png"), bundledAssets().Asset("resources/icon.png").value());

  // Not a blank screen: the console draws many colours.
  const std::string shot = (fs::path(test::kScreenshotDir) / "desktop-window.png").string();
  ASSERT_TRUE(desktop->screenshot(shot));
  const int colours = std::stoi(test::commandOutput("convert " + shot + " -format %k info:"));
  EXPECT_GT(colours, 50) << shot;
  EXPECT_EQ(korvane->stop(), 0);

  // A second start with the same build writes nothing under resources.
  const auto sumsChanged = changeTime(resources / "checksums.json");
  const auto pageChanged = changeTime(resources / "app/index.html");
  korvane = startLoaded(2);
  EXPECT_EQ(changeTime(resources / "checksums.json"), sumsChanged);
  EXPECT_EQ(changeTime(resources / "app/index.html"), pageChanged);
  const std::string log = test::readText(test::todaysLog(home));
  EXPECT_EQ(test::countOf(log, "and restored"), 1U) << log;
  EXPECT_EQ(korvane->stop(), 0);
}

TEST_F(DesktopTest, DispatcherReloadsThePageAndTogglesTheDeveloperTools) {
  auto korvane = startLoaded();
  test::WsClient client(31001, "/ws?token=" + token());
  client.send(R"({"invokeMethod":"clearConfig","value":null})");
  const fs::path log = test::todaysLog(home);
  EXPECT_TRUE(waitForLog(log, "page loaded (ok)", 2)) << "clearConfig did not reload the page";
  EXPECT_TRUE(waitForLog(log, "\"initWebSocket\"", 2)) << "the reloaded page did not connect";

  client.send(R"({"invokeMethod":"targetDevTool","value":null})");
  EXPECT_TRUE(desktop->waitForWindow("DevTools", true)) << "the developer tools did not open";
  client.send(R"({"invokeMethod":"targetDevTool","value":null})");
  EXPECT_TRUE(desktop->waitForWindow("DevTools", false)) << "the developer tools did not close";
  EXPECT_EQ(korvane->stop(), 0);
}

// The value of the next answer to method (the page's own traffic skipped).
boost::json::object answerTo(test::WsClient& client, const std::string& message, const char* method) {
  client.send(message);
  for (;;) {
    boost::json::value received = boost::json::parse(client.read());
    if (received.at("invokeMethod") == method) return received.at("value").as_object();
  }
}

TEST_F(DesktopTest, ARoomsDisplayWindowFillsTheScreenAndClosesFromTheMenuOrWithEsc) {
  auto korvane = startLoaded();
  test::WsClient client(31001, "/ws?token=" + token());
  const std::string open =
      R"({"invokeMethod":"openDisplayWindow","value":{"room":"12","screen":"gone","name":"Room A"}})";
  // "Korvane 房间显示 Room A": xdotool's search matches the title's ASCII parts alone.
  const std::string title = "^Korvane .+ Room A$";
  // A screen that is not there: the primary one, named in the answer.
  const boost::json::object opened = answerTo(client, open, "openDisplayWindow");
  ASSERT_EQ(opened.at("success"), true) << boost::json::serialize(opened);
  EXPECT_NE(opened.at("screen"), "gone");
  ASSERT_TRUE(desktop->waitForWindow(title, true)) << "the display window did not open";
  const std::vector<unsigned long> shown = desktop->windows(title);
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_NE(desktop->xdotool("getwindowgeometry " + std::to_string(shown[0])).find("Geometry: 1920x1080"),
            std::string::npos);
  EXPECT_FALSE(desktop->windows("^Korvane$").empty()) << "the console's window went";

  const boost::json::object closed =
      answerTo(client, R"({"invokeMethod":"closeDisplayWindow","value":{"room":"12"}})", "closeDisplayWindow");
  EXPECT_EQ(boost::json::serialize(closed.at("open")), "[]");
  EXPECT_TRUE(desktop->waitForWindow(title, false)) << "the menu did not close the display window";

  ASSERT_EQ(answerTo(client, open, "openDisplayWindow").at("success"), true);
  ASSERT_TRUE(desktop->waitForWindow(title, true));
  const std::string window = std::to_string(desktop->windows(title).at(0));
  desktop->xdotool("windowfocus --sync " + window + " key Escape");
  EXPECT_TRUE(desktop->waitForWindow(title, false)) << "Esc did not close the display window";
  const boost::json::object screens = answerTo(client, R"({"invokeMethod":"readScreens","value":{}})", "readScreens");
  EXPECT_EQ(boost::json::serialize(screens.at("open")), "[]");
  EXPECT_EQ(screens.at("screens").as_array().size(), 1U);
  EXPECT_EQ(korvane->stop(), 0);
}

// The tray menu by keyboard once it is open: Down moves through 隐藏/显示, 日志等级, 退出. The
// menu and its submenu are the program's visible windows besides its window and icon; a chosen
// item has done its work by the time they are gone (Qt hides the menu, then triggers the item,
// before it flushes to the X server).
void chooseFromTray(Desktop& d, unsigned long icon, const std::string& keys) {
  const auto shown = [&] { return Desktop::ids(d.xdotool("search --onlyvisible --class '^Korvane$'")).size(); };
  const size_t before = shown();
  d.xdotool("mousemove --window " + std::to_string(icon) + " 6 6 click 3");
  ASSERT_TRUE(eventually([&] { return shown() > before; })) << "the tray menu did not open";
  d.xdotool("key --delay 150 " + keys);
  ASSERT_TRUE(eventually([&] { return shown() <= before; })) << "the tray menu did not close";
}

TEST_F(DesktopTest, CloseButtonTrayAndLogSwitch) {
  auto korvane = startLoaded();
  const auto windows = desktop->windows("^Korvane$");
  ASSERT_EQ(windows.size(), 1U);
  const auto icon = desktop->trayIcon();
  ASSERT_TRUE(icon) << "no tray icon docked";

  desktop->pressCloseButton(windows[0]);
  EXPECT_TRUE(desktop->waitForWindow("^Korvane$", false)) << "the close button did not hide the window";
  EXPECT_FALSE(korvane->wait(500ms)) << "the close button ended the program";
  desktop->xdotool("mousemove --window " + std::to_string(*icon) + " 6 6 click --repeat 2 --delay 80 1");
  EXPECT_TRUE(desktop->waitForWindow("^Korvane$", true)) << "the tray double click did not show the window";

  // OFF: main-logger lines go to standard error, not the file; ON: back to the file.
  const fs::path log = test::todaysLog(home);
  const fs::path out = home.path / "korvane.out";
  test::WsClient client(31001, "/ws?token=" + token());
  chooseFromTray(*desktop, *icon, "Down Down Right Return");
  client.send(R"({"invokeMethod":"markWhileOff","value":null})");
  EXPECT_TRUE(waitForLog(out, "markWhileOff", 1, 10s)) << "OFF did not move the log to standard error";
  EXPECT_EQ(test::countOf(test::readText(log), "markWhileOff"), 0U);
  chooseFromTray(*desktop, *icon, "Down Down Right Down Return");
  client.send(R"({"invokeMethod":"markWhileOn","value":null})");
  EXPECT_TRUE(waitForLog(log, "markWhileOn", 1, 10s)) << "ON did not return the log to its file";

  chooseFromTray(*desktop, *icon, "Down Down Down Return");
  EXPECT_EQ(korvane->wait(10s), std::optional<int>(0)) << "退出 did not end the program with exit code 0";
}

// A display that goes away (the X server ends, the session logs out) ends the program: Qt's X11
// plugin then calls exit() while the I/O thread still runs, and the process must not wait on it.
TEST_F(DesktopTest, EndsWhenItsDisplayGoesAway) {
  std::optional<Desktop> own(std::in_place);
  std::map<std::string, std::string> env = own->env();
  env["HOME"] = home.path.string();
  Child korvane({test::kKorvaneExe}, env, "", (home.path / "korvane.out").string());
  const fs::path log = test::todaysLog(home);
  ASSERT_TRUE(waitForLog(log, "page loaded (ok)", 1)) << test::readText(log);
  own.reset();
  // Ended by itself with exit code 0: not a crash, nor stopped by the signal the fixture would send.
  EXPECT_EQ(korvane.wait(15s), std::optional<int>(0)) << "still running 15 s after its display ended, or crashed";
}

// The page gets its token from the program, not from the token file: with no file to write, the
// console still connects.
TEST_F(DesktopTest, PageConnectsWithoutTheTokenFile) {
  fs::create_directories(home.data() / "channel.token");  // a folder where the file would go
  auto korvane = startLoaded();
  const std::string log = test::readText(test::todaysLog(home));
  EXPECT_NE(log.find("channel token not written"), std::string::npos) << log;
  EXPECT_EQ(korvane->stop(), 0);
}

// The Windows program shows the console in Edge's app window; Debian's Chromium started the same
// way (the same switches, the page's file: address with the token) connects and gets
// initWebSocket's answer from a backend without a window of its own.
TEST_F(DesktopTest, ChromiumAppWindowConnectsWithTheToken) {
  std::map<std::string, std::string> env = desktop->env();
  env["HOME"] = home.path.string();
  env["KORVANE_HEADLESS"] = "1";
  test::Child korvane({test::kKorvaneExe}, env, "", (home.path / "korvane.out").string());
  const fs::path log = test::todaysLog(home);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (token().size() != 32 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  const std::string token = this->token();
  ASSERT_EQ(token.size(), 32U) << test::readText(home.path / "korvane.out");
  ASSERT_TRUE(waitForLog(home.data() / "resources/app/index.html", "<"))
      << "the console files were not restored";

  std::vector<std::string> browser = {"/usr/bin/chromium"};
  for (std::string& argument : appWindowArguments(consolePageUrl(utf8FromPath(home.data()), token),
                                                  (home.path / "browser").string())) {
    browser.push_back(std::move(argument));
  }
  browser.emplace_back("--no-sandbox");  // root
  env.erase("KORVANE_HEADLESS");
  test::Child chromium(browser, env, "", (home.path / "chromium.out").string());
  EXPECT_TRUE(desktop->waitForWindow("^Korvane$", true)) << "no app window titled Korvane";
  EXPECT_TRUE(waitForLog(log, "\"initWebSocket\"", 1, 60s))
      << test::readText(log) << test::readText(home.path / "chromium.out");
  chromium.stop();
  EXPECT_EQ(korvane.stop(), 0);
}

// What expression gives as text, evaluated in the page through the engine's DevTools protocol.
std::string evaluateText(test::WsClient& devTools, const std::string& expression) {
  static int id = 0;
  boost::json::object call{{"id", ++id}, {"method", "Runtime.evaluate"},
                           {"params", boost::json::object{{"expression", expression}, {"returnByValue", true}}}};
  devTools.send(boost::json::serialize(call));
  for (;;) {
    const boost::json::value answer = boost::json::parse(devTools.read());
    if (!answer.is_object() || !answer.as_object().contains("id") || answer.at("id").to_number<int>() != id) continue;
    const auto* value = answer.at("result").at("result").as_object().if_contains("value");
    return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
  }
}

// The centre of the first element matching selector whose text is name, in the page's pixels,
// which are the window's (the view fills it).
std::optional<std::pair<int, int>> centreOf(test::WsClient& devTools, const std::string& selector,
                                            const std::string& name) {
  const std::string text = evaluateText(
      devTools, "(() => { const e = [...document.querySelectorAll('" + selector +
                    "')].find((e) => e.textContent.trim() === '" + name +
                    "'); if (!e) return ''; const r = e.getBoundingClientRect();"
                    " return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2) })()");
  if (text.empty()) return std::nullopt;
  std::istringstream in(text);
  std::pair<int, int> centre;
  in >> centre.first >> centre.second;
  return centre;
}

// The journal's CSV export inside the window: the engine drops a download that its host does not
// accept. The operator opens the journal tab and clicks 导出CSV twice; both files are in the
// download folder, the second under a name of its own.
TEST_F(DesktopTest, JournalExportIsSavedInTheDownloadFolder) {
  fs::create_directories(home.data() / "conf");
  ASSERT_EQ(std::system(("node " + std::string(test::kLabDir) + "/write-config.mjs " + test::kLabDir +
                         "/shop.json > " + (home.data() / "conf/config.json").string())
                            .c_str()),
            0);
  // Today's journal as stored before the start: the window's engine reads it back compressed and
  // the export holds every event (a game going back and forth, so that no report repeats the one
  // before it; the last named apart).
  const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
  std::string stored;
  constexpr int kStored = 3000;
  for (int i = 0; i < kStored; ++i) {
    stored += R"({"data":{"from":)" + std::to_string(1 + i % 2) + R"(,"id":12345,"list":"gameList","name":")" +
              (i + 1 == kStored ? "最后的谜题" : "Vault") + R"(","to":)" + std::to_string(2 - i % 2) +
              R"(},"kind":"stage","theme":"11","ts":)" + std::to_string(now - kStored + i) +
              "}\n";
  }
  fs::create_directories(home.data() / "journal");
  std::ofstream(home.data() / "journal" / journalFileName(now), std::ios::binary) << stored;
  std::map<std::string, std::string> env = desktop->env();
  env["HOME"] = home.path.string();
  env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:9223";
  Child korvane({test::kKorvaneExe}, env, "", (home.path / "korvane.out").string());
  const fs::path log = test::todaysLog(home);
  ASSERT_TRUE(waitForLog(log, "\"initWebSocket\"")) << test::readText(log);
  const auto windows = desktop->windows("^Korvane$");
  ASSERT_EQ(windows.size(), 1U);

  // The page's DevTools socket, from the engine's list of targets.
  const boost::json::value targets = boost::json::parse(test::httpRequest(9223, {boost::beast::http::verb::get, "/json", 11}).body());
  std::string socketPath;
  for (const auto& target : targets.as_array()) {
    const std::string url(target.at("url").as_string());
    if (target.at("type").as_string() == "page" && url.find("index.html") != std::string::npos) {
      const std::string socket(target.at("webSocketDebuggerUrl").as_string());
      socketPath = socket.substr(socket.find("/devtools/"));
    }
  }
  ASSERT_FALSE(socketPath.empty()) << boost::json::serialize(targets);
  test::WsClient devTools(9223, socketPath);

  // Clicked where the element stays: a strip or notice that shows meanwhile (the board alarms
  // come with the call strip) moves it, and a click aimed at where it was lands elsewhere.
  auto click = [&](const std::string& selector, const std::string& name) {
    std::optional<std::pair<int, int>> centre;
    std::optional<std::pair<int, int>> before;
    for (int i = 0; i < 50; ++i) {
      centre = centreOf(devTools, selector, name);
      if (centre && centre == before) break;
      before = centre;
      std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(centre && centre == before) << name << " is not on the page, or does not stay in one place";
    desktop->xdotool("mousemove --window " + std::to_string(windows[0]) + " " + std::to_string(centre->first) + " " +
                     std::to_string(centre->second) + " click 1");
  };
  // No board answers here: once the discovery period has passed, the call strip shows above the
  // tabs and moves everything below it. Clicked after that, a click lands where it was aimed.
  bool strip = false;
  for (int i = 0; i < 600 && !(strip = !evaluateText(devTools, "document.querySelector('[role=region][aria-label=\"呼叫\"]') ? 'yes' : ''").empty()); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(strip) << "the call strip never showed";
  click("[role=tab]", "记录");
  click("button", "导出CSV");
  ASSERT_TRUE(waitForLog(log, "download saved: ", 1, 15s)) << test::readText(log);
  click("button", "导出CSV");
  ASSERT_TRUE(waitForLog(log, "download saved: ", 2, 15s)) << test::readText(log);

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(home.path / "Downloads")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 2U) << test::readText(log);
  for (const fs::path& file : files) {
    EXPECT_EQ(file.extension(), ".csv") << file;
    // UTF-8 with a byte-order mark, so that a spreadsheet keeps the Chinese text.
    const std::string csv = test::readText(file);
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0U) << file;
    EXPECT_EQ(test::countOf(csv, R"(""list"":""gameList"")"), static_cast<size_t>(kStored)) << file;
    EXPECT_EQ(test::countOf(csv, "最后的谜题"), 2U) << file;  // the event's words and its data
  }
  EXPECT_NE(test::readText(log).find("readJournal: " + std::to_string(kStored) + " events"), std::string::npos);
  EXPECT_EQ(korvane.stop(), 0);
}

// Under a window manager that minimises: a double click on the tray icon brings a minimised window
// back on top and active (Qt counts a minimised window as visible), and the next one hides it.
TEST_F(DesktopTest, TrayBringsBackAMinimisedWindow) {
  Desktop managed("", /*withTray=*/true, /*withWindowManager=*/true);
  std::map<std::string, std::string> env = managed.env();
  env["HOME"] = home.path.string();
  Child korvane({test::kKorvaneExe}, env, "", (home.path / "korvane.out").string());
  const fs::path log = test::todaysLog(home);
  ASSERT_TRUE(waitForLog(log, "page loaded (ok)")) << test::readText(log);
  ASSERT_TRUE(managed.waitForWindow("^Korvane$", true));
  const auto windows = managed.windows("^Korvane$");
  ASSERT_EQ(windows.size(), 1U);
  const std::string window = std::to_string(windows[0]);
  const auto icon = managed.trayIcon();
  ASSERT_TRUE(icon) << "no tray icon docked";
  const auto doubleClickTray = [&] {
    managed.xdotool("mousemove --window " + std::to_string(*icon) + " 6 6 click --repeat 2 --delay 80 1");
  };

  managed.xdotool("windowminimize --sync " + window);
  ASSERT_TRUE(managed.waitForWindow("^Korvane$", false)) << "openbox did not minimise the window";
  doubleClickTray();
  EXPECT_TRUE(managed.waitForWindow("^Korvane$", true)) << "the tray double click did not bring it back";
  const auto stateHas = [&](const std::string& atom) {
    return test::commandOutput("DISPLAY=" + managed.display + " xprop -id " + window + " _NET_WM_STATE")
               .find(atom) != std::string::npos;
  };
  EXPECT_FALSE(stateHas("_NET_WM_STATE_HIDDEN")) << "still minimised";
  EXPECT_TRUE(stateHas("_NET_WM_STATE_MAXIMIZED_HORZ")) << "no longer maximised";
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (managed.xdotool("getactivewindow").find(window) == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(managed.xdotool("getactivewindow").find(window), std::string::npos) << "not the active window";

  doubleClickTray();
  EXPECT_TRUE(managed.waitForWindow("^Korvane$", false)) << "the next double click did not hide it";
  EXPECT_EQ(korvane.stop(), 0);
}

TEST_F(DesktopTest, SecondStartShowsTheErrorBoxAndEndsWithZero) {
  auto first = startLoaded();
  auto second = startKorvane("second.out");
  ASSERT_TRUE(desktop->waitForWindow("^ERROR$", true)) << "no message box titled ERROR";
  const auto box = desktop->windows("^ERROR$");
  EXPECT_FALSE(second->wait(1s)) << "ended before its box was closed";
  desktop->xdotool("windowfocus --sync " + std::to_string(box[0]) + " key Return");
  EXPECT_EQ(second->wait(10s), std::optional<int>(0));
  EXPECT_FALSE(first->wait(0ms)) << "the first copy ended";
  EXPECT_EQ(test::countOf(test::readText(test::todaysLog(home)), "程序已经启动"), 1U);
  EXPECT_EQ(first->stop(), 0);
}

}  // namespace
}  // namespace korvane
