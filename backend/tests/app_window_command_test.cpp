// The console page's address and the browser's command line for the app window.
#include "host/app_window_command.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "platform/windows_text.h"
#endif

namespace korvane {
namespace {

// Escaping works on UTF-8 bytes, so the three characters of 操作员 give nine escapes. Backslashes
// become slashes, and a path without a drive already begins with a slash, so both forms end up
// with three slashes after "file:".
TEST(AppWindowCommand, FileUrlEncodesEveryByteOutsideTheUnreservedSet) {
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {R"(C:\users\操作员\korvane-home\resources\app\index.html)",
       "file:///C:/users/%E6%93%8D%E4%BD%9C%E5%91%98/korvane-home/resources/app/index.html"},
      {"/home/a b/#x?y%z&.html", "file:///home/a%20b/%23x%3Fy%25z%26.html"},
      // A colon past the drive letter is data, not a drive.
      {R"(D:\a:b\c d)", "file:///D:/a%3Ab/c%20d"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileUrl(c.path), c.url) << c.path;
}

// The query must be added after the path is encoded; otherwise its "?" would turn into %3F and
// become part of the file name.
TEST(AppWindowCommand, PageUrlCarriesTheToken) {
  EXPECT_EQ(consolePageUrl(R"(C:\users\操作员\korvane-home)", "0123456789abcdef0123456789abcdef"),
            "file:///C:/users/%E6%93%8D%E4%BD%9C%E5%91%98/korvane-home/resources/app/index.html"
            "?token=0123456789abcdef0123456789abcdef&window=app");
}

// Compares the whole list, so an added, dropped or reordered switch fails here. The profile path
// holds a blank and still has no quotes: quoting is left to windowsCommandLine.
TEST(AppWindowCommand, ArgumentsOpenTheAppWindowOnItsOwnProfile) {
  const std::vector<std::string> expected = {
      "--app=file:///C:/k/index.html?token=t",
      R"(--user-data-dir=C:\Users\A B\AppData\Local\Korvane\browser)",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--autoplay-policy=no-user-gesture-required",
      "--window-size=1280,720",
      "--start-maximized",
  };
  EXPECT_EQ(appWindowArguments("file:///C:/k/index.html?token=t", R"(C:\Users\A B\AppData\Local\Korvane\browser)"),
            expected);
}

// The screen starts at x = -1280, and the minus sign has to reach --window-position unchanged.
TEST(AppWindowCommand, ADisplayWindowFillsItsScreenOnAProfileOfItsRoom) {
  const ScreenArea screen{"\\\\.\\DISPLAY2", false, -1280, 0, 1280, 720};
  const std::vector<std::string> expected = {
      "--app=http://127.0.0.1:31002/display.html?key=k",
      R"(--user-data-dir=C:\L\Korvane\display-3132)",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--autoplay-policy=no-user-gesture-required",
      "--window-position=-1280,0",
      "--window-size=1280,720",
      "--start-fullscreen",
  };
  EXPECT_EQ(displayWindowArguments("http://127.0.0.1:31002/display.html?key=k", R"(C:\L\Korvane\display-3132)", screen),
            expected);
  // Any room id gives one plain folder name, and two rooms never share one.
  EXPECT_EQ(displayProfileName("12"), "display-3132");
  // Each byte of the id becomes two hex digits: the six bytes of ..\a/b give 2e 2e 5c 61 2f 62. No
  // dot or separator of the id can then reach the folder name.
  EXPECT_EQ(displayProfileName("..\\a/b"), "display-2e2e5c612f62");
  EXPECT_NE(displayProfileName("1"), displayProfileName("01"));
}

// Shared by the quoting test and, on Windows, by the round trip through the system's parser, so a
// row added here must hold for both. An empty argument needs its quotes, or it would vanish from
// the line. In the last-but-one row \" becomes \\\": the backslash is doubled and the quote gets
// one of its own.
const struct {
  const char* argument;
  const char* quoted;
} kQuoting[] = {
    {"--no-first-run", "--no-first-run"},
    {"", R"("")"},
    {R"(--user-data-dir=C:\Users\A B\Local)", R"("--user-data-dir=C:\Users\A B\Local")"},
    // Backslashes before the closing quote and before an inner quote are doubled.
    {R"(C:\a b\)", R"("C:\a b\\")"},
    {R"(say "hi" \"there\")", R"("say \"hi\" \\\"there\\\"")"},
    {"tab\there", "\"tab\there\""},
};

TEST(AppWindowCommand, QuotesArgumentsForTheWindowsParser) {
  for (const auto& c : kQuoting) EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(windowsCommandLine(R"(C:\Program Files\Edge\msedge.exe)", {"a b", "c"}),
            R"("C:\Program Files\Edge\msedge.exe" "a b" c)");
}

#ifdef _WIN32
// Joins the arguments into one line and lets CommandLineToArgvW split it again, which checks the
// quoting against the real parser and not just against the expected texts.
TEST(AppWindowCommand, TheSystemsParserGivesTheArgumentsBack) {
  std::vector<std::string> arguments;
  for (const auto& c : kQuoting) arguments.emplace_back(c.argument);
  arguments.emplace_back("--app=" + consolePageUrl(R"(C:\users\操作员\korvane-home)", "ab"));
  const std::wstring line = platform::widen(windowsCommandLine(R"(C:\Program Files\x.exe)", arguments));
  int count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  // The program itself is the first parsed entry, hence one more than the arguments and the index
  // i + 1 below. A wrong count stops the test before the loop could read past the array.
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
  EXPECT_EQ(platform::narrow(parsed[0]), R"(C:\Program Files\x.exe)");
  for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(platform::narrow(parsed[i + 1]), arguments[i]);
  ::LocalFree(parsed);
}
#endif

}  // namespace
}  // namespace korvane
