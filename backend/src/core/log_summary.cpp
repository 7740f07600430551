#include "core/log_summary.h"

#include <array>

namespace korvane {

namespace {

// Messages are written with their keys sorted, so the method is the first member.
constexpr std::string_view kMethodFrom = R"({"invokeMethod":")";
constexpr std::string_view kMethodTo = R"(",)";
constexpr std::array<std::string_view, 2> kKeyAnswers = {
    R"({"invokeMethod":"readDisplayKeys",)",
    R"({"invokeMethod":"renewDisplayKey",)",
};

}  // namespace

std::string_view loggedMessage(std::string_view message, std::string& summary) {
  for (const std::string_view start : kKeyAnswers) {
    if (!message.starts_with(start)) continue;
    const std::string_view method =
        start.substr(kMethodFrom.size(), start.size() - kMethodFrom.size() - kMethodTo.size());
    summary = std::string(method) + " answer of " + std::to_string(message.size()) +
              " bytes (display keys left out)";
    return summary;
  }
  return message;
}

}  // namespace korvane
