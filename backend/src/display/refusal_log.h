#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace korvane {

// At most one log line per source address and minute for refused display connections; the
// refusals in between are counted and said in that address's next line. A flood from many
// addresses still writes at most one line per address and minute.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::function<void(const std::string& line)>;

  explicit RefusalLog(Write write) : write_(std::move(write)) {}

  void refuse(const std::string& address, const std::string& reason, Clock::time_point now = Clock::now());

 private:
  struct Source {
    Clock::time_point lastLine;
    size_t unsaid = 0;
  };
  Write write_;
  std::map<std::string, Source> sources_;
};

}  // namespace korvane
