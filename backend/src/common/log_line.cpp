/*
 * Turns a format, its values and a moment into one finished log line. formatMessage escapes each
 * value it fills in but copies the format's own text as it is, so a line feed in a format still
 * breaks the line. Both line builders end in composeLine; formatLine works out its stamp on each
 * call, formatLineNow takes it from a cache that each thread keeps for itself, so no lock is
 * needed.
 */
#include "common/log_line.h"

#include <array>
#include <cstdio>

#include "common/text.h"
#include "platform/local_time.h"

namespace korvane {

std::string escapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII, most of every line, is copied a run at a time.
    const size_t runStart = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) < 0x7F) {
      ++i;
    }
    out.append(text.substr(runStart, i - runStart));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    // Here n is 1 for a control byte or DEL and 0 for a byte that starts no valid sequence. The
    // named escapes are tested before n <= 1, which would catch them too.
    const size_t n = utf8SequenceLength(text, i);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n <= 1) {
      // C0 controls, DEL and bytes that start no UTF-8 sequence.
      out += "\\x";
      appendHexByte(out, c);
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 controls (U+0080 to U+009F); a terminal reads some of them as commands.
      const auto cp = static_cast<unsigned char>(text[i + 1]);
      out += "\\u00";
      appendHexByte(out, cp);
    } else {
      out.append(text.substr(i, n));
    }
    // An invalid byte has length 0 but must still advance by one, or the loop would never end.
    i += n == 0 ? 1 : n;
  }
  return out;
}

// Items are joined unescaped, since formatMessage escapes the whole text later; an empty list
// gives "[]".
LogArg::LogArg(const std::vector<std::string>& list) {
  text_ = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) text_ += ' ';
    text_ += list[i];
  }
  text_ += ']';
}

std::string formatMessage(std::string_view format, std::initializer_list<LogArg> values) {
  std::string out;
  out.reserve(format.size() + 64);
  const auto* next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char verb = format[i + 1];
      if (verb == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Both verbs act alike because a LogArg already holds text. Once the values run out the
      // placeholder is copied: "%d/%s" with only 5 gives "5/%s". Surplus values are dropped.
      if ((verb == 'd' || verb == 's') && next != values.end()) {
        out += escapeLogText(next->text());
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {

// "YYYY/MM/DD HH:MM:SS " of local.
std::string_view formatStamp(const std::tm& local, std::array<char, 32>& text) {
  const int n = std::snprintf(text.data(), text.size(), "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return {text.data(), static_cast<size_t>(n)};
}

// The stamp of t, worked out once a second on each thread: a busy second logs thousands of lines.
std::string_view stampOf(std::time_t t) {
  thread_local std::time_t stampedAt = -1;
  thread_local std::array<char, 32> text{};
  thread_local std::string_view stamp;
  // Tested for inequality, so a clock set back gets a new stamp too. The view stays valid because
  // it points into this thread's own buffer.
  if (t != stampedAt) {
    stamp = formatStamp(platform::localTime(t), text);
    stampedAt = t;
  }
  return stamp;
}

std::string composeLine(std::string_view prefix, std::string_view prefix2, std::string_view stamp,
                        std::string_view message) {
  std::string line;
  line.reserve(prefix.size() + prefix2.size() + stamp.size() + message.size() + 1);
  line.append(prefix).append(prefix2).append(stamp).append(message);
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}


}  // namespace

std::string formatLine(std::string_view prefix, const std::tm& local, std::string_view message) {
  std::array<char, 32> text{};
  return composeLine(prefix, {}, formatStamp(local, text), message);
}

std::string formatLineNow(std::string_view prefix, std::string_view prefix2, std::time_t now,
                          std::string_view message) {
  return composeLine(prefix, prefix2, stampOf(now), message);
}

}  // namespace korvane
