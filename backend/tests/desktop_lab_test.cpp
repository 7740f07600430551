// The program in its window, in the network lab: a hidden window keeps the console's timers.
// Root only; it uses the lab's namespaces, so it runs with the lab's other tests, one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sstream>

#include "support/desktop.h"
#include "support/korvane_process.h"
#include "support/netns.h"
#include "support/own_network.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::Desktop;
using test::ownNetworkNamespace;
using test::TempHome;
using test::waitForLog;

// What a simulated board received, stamped when it appeared in its log (polled every 50 ms).
class BoardWatch {
 public:
  explicit BoardWatch(fs::path log) : log_(std::move(log)), start_(std::chrono::steady_clock::now()) {}

  struct Frame {
    double at;  // seconds since the watch started
    std::string kind;
    std::string id;
  };

  void poll() {
    const std::string text = test::readText(log_);
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    size_t end = 0;
    while ((end = text.find('\n', offset_)) != std::string::npos) {
      const std::string line = text.substr(offset_, end - offset_);
      offset_ = end + 1;
      const size_t arrow = line.find(" <- ");
      const size_t hash = line.find(" #");
      if (arrow == std::string::npos || hash == std::string::npos) continue;
      const size_t kindStart = line.find(' ', arrow + 4) + 1;
      Frame f{now, line.substr(kindStart, hash - kindStart),
              line.substr(hash + 2, line.find(' ', hash + 2) - hash - 2)};
      // The same frame twice within 150 ms is one send heard twice (directly and as a broadcast).
      const bool again = std::any_of(frames_.rbegin(), frames_.rend(), [&](const Frame& g) {
        return g.kind == f.kind && g.id == f.id && f.at - g.at < 0.15;
      });
      if (!again) frames_.push_back(f);
    }
  }

  void watchFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      poll();
      std::this_thread::sleep_for(50ms);
    }
  }

  double now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // Gaps between heartbeats sent anew (not resends: the same identifier within 2 s), from `from`
  // seconds on. Identifiers start again when the console resets a theme.
  std::vector<double> heartbeatGaps(double from) const {
    std::vector<double> firsts;
    std::map<std::string, double> last;
    for (const Frame& f : frames_) {
      if (f.kind != "heartbeat") continue;
      const auto it = last.find(f.id);
      if ((it == last.end() || f.at - it->second > 2.0) && f.at >= from) firsts.push_back(f.at);
      last[f.id] = f.at;
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < firsts.size(); ++i) gaps.push_back(firsts[i] - firsts[i - 1]);
    return gaps;
  }

  // Gaps between receipts of the same frame (resends), from `from` seconds on.
  std::vector<double> resendGaps(double from) const {
    std::map<std::string, double> last;
    std::vector<double> gaps;
    for (const Frame& f : frames_) {
      if (f.at < from || f.kind == "ack") continue;
      const std::string key = f.kind + "#" + f.id;
      if (const auto it = last.find(key); it != last.end()) gaps.push_back(f.at - it->second);
      last[key] = f.at;
    }
    return gaps;
  }

 private:
  fs::path log_;
  std::chrono::steady_clock::time_point start_;
  size_t offset_ = 0;
  std::vector<Frame> frames_;
};

std::string describeGaps(const std::vector<double>& gaps) {
  if (gaps.empty()) return "none";
  const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
  std::ostringstream s;
  s << gaps.size() << " gaps, mean " << mean << " s, shortest " << *std::min_element(gaps.begin(), gaps.end())
    << " s, longest " << *std::max_element(gaps.begin(), gaps.end()) << " s";
  return s.str();
}

// With the window hidden in the tray, the console's timers keep their periods: a simulated board
// sees a heartbeat every 4 s, and while it stops acknowledging, the resends every 500 ms (a hidden
// page's timers would fire at most once a second, and after five minutes once a minute).
// KORVANE_HIDDEN_SECONDS sets how long the window stays hidden (60 by default).
TEST(DesktopLab, HiddenWindowKeepsTheConsoleTimers) {
  if (!ownNetworkNamespace() || !test::labAvailable()) GTEST_SKIP() << "needs root and the network lab";
  const char* given = std::getenv("KORVANE_HIDDEN_SECONDS");
  const int hiddenSeconds = std::max(20, given != nullptr ? std::atoi(given) : 60);

  test::netlab("down");
  test::netlab("up 1");
  struct LabDown {
    ~LabDown() { test::netlab("down"); }
  } labDown;
  TempHome home;
  const fs::path boardLog = home.path / "b1.log";
  Child board({test::kBoardsim, "--verbose", std::string(test::kLabDir) + "/boards/b1.json"}, {{"PATH", "/usr/bin:/bin"}},
              "krv-b1", boardLog.string(), -1, /*withInput=*/true);
  fs::create_directories(home.data() / "conf");
  ASSERT_EQ(std::system(("node " + std::string(test::kLabDir) + "/write-config.mjs " + test::kLabDir + "/shop.json > " +
                         (home.data() / "conf/config.json").string())
                            .c_str()),
            0);

  Desktop desktop("krv-pc");
  std::map<std::string, std::string> env = desktop.env();
  env["HOME"] = home.path.string();
  Child korvane({test::kKorvaneExe}, env, "krv-pc", (home.path / "korvane.out").string());
  ASSERT_TRUE(waitForLog(boardLog, "heartbeat", 2, 60s))
      << "no heartbeats while shown: " << test::readText(boardLog);

  ASSERT_TRUE(desktop.waitForWindow("^Korvane$", true)) << "the window is not shown";
  const auto windows = desktop.windows("^Korvane$");
  ASSERT_EQ(windows.size(), 1U);
  desktop.pressCloseButton(windows[0]);
  ASSERT_TRUE(desktop.waitForWindow("^Korvane$", false)) << "the close button did not hide the window";

  BoardWatch watch(boardLog);
  watch.poll();
  const double hiddenAt = watch.now();
  watch.watchFor(std::chrono::seconds(hiddenSeconds - 11));
  // The board stops acknowledging for 4 s (the console gives up after ten resends): every
  // unacknowledged frame comes again.
  const double silentAt = watch.now();
  board.writeLine("ack 258 off");
  watch.watchFor(4s);
  board.writeLine("ack 258 on");
  watch.watchFor(7s);
  EXPECT_TRUE(desktop.windows("^Korvane$").empty()) << "the window came back";
  // Kept beside the build for a look after a failure.
  std::error_code ignored;
  fs::copy_file(boardLog, fs::path(test::kScreenshotDir) / "desktop-lab-board.log", fs::copy_options::overwrite_existing,
                ignored);
  fs::copy_file(test::todaysLog(home), fs::path(test::kScreenshotDir) / "desktop-lab-korvane.log",
                fs::copy_options::overwrite_existing, ignored);
  fs::copy_file(home.path / "korvane.out", fs::path(test::kScreenshotDir) / "desktop-lab-korvane.out",
                fs::copy_options::overwrite_existing, ignored);

  const std::vector<double> beats = watch.heartbeatGaps(hiddenAt);
  const std::vector<double> resends = watch.resendGaps(silentAt);
  std::cout << "hidden " << hiddenSeconds << " s; heartbeats: " << describeGaps(beats)
            << "; resends while unacknowledged: " << describeGaps(resends) << "\n";
  ASSERT_GE(beats.size(), static_cast<size_t>(hiddenSeconds / 4 - 2))
      << test::readText(boardLog).substr(0, 4000);
  EXPECT_LT(*std::max_element(beats.begin(), beats.end()), 4.6);
  EXPECT_GT(std::accumulate(beats.begin(), beats.end(), 0.0) / static_cast<double>(beats.size()), 3.8);
  ASSERT_GE(resends.size(), 3U) << test::readText(boardLog).substr(0, 4000);
  EXPECT_LT(*std::max_element(resends.begin(), resends.end()), 0.8);
  EXPECT_FALSE(board.wait(0ms)) << "the board simulator ended";
  EXPECT_EQ(korvane.stop(), 0);
}

}  // namespace
}  // namespace korvane
