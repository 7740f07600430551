#pragma once
// The text of one log line: the message from its format and values, the escapes of logged
// payloads, and the line around it (prefix, local date and time, line feed).

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korvane {

// One value for a %d or %s placeholder. A list given to %s prints as "[a b]".
class LogArg {
 public:
  template <typename T>
  requires std::is_integral_v<T> LogArg(T v)
      : text_(std::to_string(v)) {}           // NOLINT(google-explicit-constructor)
  LogArg(std::string_view s) : text_(s) {}    // NOLINT(google-explicit-constructor,modernize-pass-by-value)
  LogArg(const char* s) : text_(s) {}         // NOLINT(google-explicit-constructor)
  LogArg(const std::string& s) : text_(s) {}  // NOLINT(google-explicit-constructor,modernize-pass-by-value)
  LogArg(const std::vector<std::string>& list);  // NOLINT(google-explicit-constructor)

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Fills %d and %s in order; "%%" is a percent sign. A placeholder without a value stays as it is.
// Values are written through escapeLogText.
std::string formatMessage(std::string_view format, std::initializer_list<LogArg> values);

// Logged payloads come from consoles and boards: their control characters are written as escapes
// (\n, \r, \t, \x00 for the other C0 bytes and DEL, \u0085 for C1 characters) and bytes that are
// not UTF-8 as \xff, so that one message is one line and the file stays UTF-8.
std::string escapeLogText(std::string_view text);

// prefix + "YYYY/MM/DD HH:MM:SS " + message + line feed unless the message ends with one.
std::string formatLine(std::string_view prefix, const std::tm& local, std::string_view message);

// The same with a second prefix after the first, at now, its stamp worked out once a second on
// each thread (a busy second logs thousands of lines).
std::string formatLineNow(std::string_view prefix, std::string_view prefix2, std::time_t now,
                          std::string_view message);

}  // namespace korvane
