// The Windows tray host as an operator meets it, under Wine with a tray (Xvfb and trayer in
// scripts/test-windows): a stand-in msedge.exe registered under App Paths records how it is
// started and shows a window titled "Korvane".
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "host/app_window_command.h"
#include "platform/tray_request_windows.h"
#include "platform/windows_text.h"
#include "support/windows_korvane.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::countIn;
using test::KorvaneExe;
using test::readBytes;

// The longest a single wait may take; waits end as soon as their condition holds, so a generous
// limit costs time only on failure.
constexpr auto kLimit = std::chrono::seconds(60);
constexpr const wchar_t* kEdgeAppPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

fs::path besideThisProgram(const wchar_t* relative) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / relative;
}

// Tests the condition before the first pause and then about every 100 ms. The condition may have
// side effects, such as storing the window it found.
template <typename Condition>
bool waitFor(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Only text closed by a line feed counts: "a\nb" gives just "a". A record still being written is
// therefore not taken for a finished one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

struct WindowSearch {
  HWND found = nullptr;
};

// Called by EnumWindows for each top-level window; returning FALSE ends the search. The class is
// checked as well as the title because Korvane's own error box has the same title. A title too
// long for the buffer is cut to 15 characters and so cannot equal the 7 of "Korvane".
BOOL CALLBACK findConsoleWindow(HWND window, LPARAM parameter) {
  wchar_t className[32];
  wchar_t title[16];
  if (::GetClassNameW(window, className, 32) > 0 && std::wstring(className) == L"StandInBrowser" &&
      ::GetWindowTextW(window, title, 16) > 0 && std::wstring(title) == L"Korvane") {
    reinterpret_cast<WindowSearch*>(parameter)->found = window;
    return FALSE;
  }
  return TRUE;
}

// The stand-in's window, as the tray host looks for the app window.
HWND consoleWindow() {
  WindowSearch search;
  ::EnumWindows(findConsoleWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Gives the tray window's own answer, or -1 when there is no such window or it does not reply
// within 5 s. RegisterWindowMessageW returns the same number for the same name in every process of
// the session, which lets this program and the host agree on the message.
LRESULT askTray(platform::TrayRequest request) {
  const HWND tray = ::FindWindowW(platform::kTrayWindowClass, nullptr);
  DWORD_PTR answer = 0;
  if (tray == nullptr || ::SendMessageTimeoutW(tray, ::RegisterWindowMessageW(platform::kTrayRequestMessage),
                                               request, 0, SMTO_ABORTIFHUNG, 5000, &answer) == 0) {
    return -1;
  }
  return static_cast<LRESULT>(answer);
}

std::string localAppData() {
  wchar_t* local = nullptr;
  ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  std::string dir = platform::narrow(local);
  ::CoTaskMemFree(local);
  return dir;
}

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Chinese characters take the home folder's name through every path and URL conversion;
    // the random number keeps runs apart.
    home_ = fs::temp_directory_path() / (L"korvane-托盘-" + std::to_wstring(std::random_device()()));
    fs::create_directories(home_);
    fs::remove(launches_);
    const std::wstring standIn = besideThisProgram(L"stand-in\\msedge.exe").wstring();
    // The size is in bytes and includes the terminating zero, as REG_SZ data requires.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kEdgeAppPath, nullptr, REG_SZ, standIn.c_str(),
                                static_cast<DWORD>((standIn.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeAppPath);
    // With an error code, a file that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  std::vector<std::string> launches() const { return lines(readBytes(launches_)); }

  fs::path home_;
  const fs::path launches_ = besideThisProgram(L"stand-in\\launches.txt");
};

TEST_F(WindowsHost, OpensTheConsoleInTheAppWindowOnceAndEndsWithIt) {
  const fs::path data = home_ / "korvane-home";
  KorvaneExe korvane(home_, false);
  ASSERT_TRUE(korvane.started());
  const fs::path log = data / "logs" / test::todaysLogName();
  ASSERT_TRUE(waitFor([&] { return launches().size() == 1 && consoleWindow() != nullptr; }))
      << "the console window did not open: " << launches().size() << " launches\n" << readBytes(log);

  // Started with the page's address carrying this start's token, on a profile of its own.
  const std::string token = readBytes(data / "channel.token");
  ASSERT_EQ(token.size(), 32U);
  const std::string profile = localAppData() + "\\Korvane\\browser";
  const std::string page = consolePageUrl(utf8FromPath(data), token);
  // 托 is E6 89 98 in UTF-8 and 盘 is E7 9B 98, each byte percent-encoded.
  EXPECT_NE(page.find("/korvane-%E6%89%98%E7%9B%98-"), std::string::npos) << "the home folder in UTF-8: " << page;
  const std::string standIn = utf8FromPath(besideThisProgram(L"stand-in\\msedge.exe"));
  // Compares the whole command line as the started process saw it, so quoting and the order of
  // arguments count too.
  EXPECT_EQ(launches()[0], windowsCommandLine(standIn, appWindowArguments(page, profile)));

  // A second start shows the running console instead of refusing with a box, and ends by itself.
  const HWND window = consoleWindow();
  ::ShowWindow(window, SW_HIDE);
  {
    // The same home folder as the first, which is still running. The window was hidden just
    // before, so it can only become visible again by being shown anew.
    KorvaneExe second(home_, false);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(kLimit), 0) << "a refusal box would keep it running";
  }
  EXPECT_TRUE(waitFor([&] { return ::IsWindowVisible(window) != FALSE; })) << "the hidden console was not shown";
  EXPECT_EQ(launches().size(), 1U) << "no second browser";
  EXPECT_EQ(countIn(log, "程序已经启动"), 1U) << "the guard's line is still written";

  // The operator closes the window: the journal records it; the next request starts it again.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  // The first eight characters of the log's name are the day, without ".log".
  const fs::path journal = data / "journal" / (test::todaysLogName().substr(0, 8) + ".jsonl");
  // Waiting for this entry before asking again makes sure the host has noticed the close, so the
  // request meets a console that is gone.
  EXPECT_TRUE(waitFor([&] { return countIn(journal, R"("kind":"consoleClosed")") == 1; })) << readBytes(log);
  EXPECT_EQ(askTray(platform::kShowConsole), platform::kTrayRequestTaken);
  EXPECT_TRUE(waitFor([&] { return launches().size() == 2 && consoleWindow() != nullptr; }))
      << "the console did not open again";

  // The installer's request to end (the exit item's path): the browser goes, then Korvane, with 0.
  EXPECT_EQ(askTray(platform::kEnd), platform::kTrayRequestTaken);
  // waitForExit gives -1 if the process is still running at the limit, so 0 proves both that it
  // ended and that it ended normally.
  EXPECT_EQ(korvane.waitForExit(kLimit), 0);
  EXPECT_EQ(consoleWindow(), nullptr) << "the browser Korvane started is closed";
  EXPECT_EQ(::FindWindowW(platform::kTrayWindowClass, nullptr), nullptr);
}

// Takes back the registration SetUp made, so the host finds no browser there. The error box must
// not end the host: once it is dismissed, the tray still takes the request to end.
TEST_F(WindowsHost, WithoutEdgeOrChromeAnErrorBoxSaysSo) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeAppPath);
  KorvaneExe korvane(home_, false);
  ASSERT_TRUE(korvane.started());
  HWND box = nullptr;
  // "#32770" is the system's window class for dialogs, message boxes included. The condition keeps
  // the handle in box for the OK sent below.
  ASSERT_TRUE(waitFor([&] { return (box = ::FindWindowW(L"#32770", L"Korvane")) != nullptr; }))
      << "no error box";
  EXPECT_TRUE(launches().empty());
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(askTray(platform::kEnd), platform::kTrayRequestTaken);
  EXPECT_EQ(korvane.waitForExit(kLimit), 0);
}

}  // namespace
}  // namespace korvane
