/*
 * Thins refusals out by keeping, for each address, the time of its last written line and a count
 * of those held back since.
 */
#include "display/refusal_log.h"

namespace korvane {

namespace {

constexpr auto kQuietFor = std::chrono::minutes(1);
// Past this many remembered addresses, those quiet for a minute are forgotten.
constexpr size_t kForgetAbove = 1024;

}  // namespace

void RefusalLog::refuse(const std::string& address, const std::string& reason, Clock::time_point now) {
  // An entry with a count still unsaid stays however old it is, or those refusals would never be
  // reported.
  if (sources_.size() > kForgetAbove) {
    std::erase_if(sources_, [now](const auto& entry) {
      return now - entry.second.lastLine >= kQuietFor && entry.second.unsaid == 0;
    });
  }
  const auto found = sources_.find(address);
  if (found != sources_.end() && now - found->second.lastLine < kQuietFor) {
    ++found->second.unsaid;
    return;
  }
  std::string line = address + ": " + reason;
  if (found != sources_.end() && found->second.unsaid > 0) {
    line += " (and " + std::to_string(found->second.unsaid) + " more refused in the minute before)";
  }
  sources_[address] = Source{now, 0};
  write_(line);
}

}  // namespace korvane
