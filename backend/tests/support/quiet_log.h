#pragma once
// Standard error (where the tests' log goes) to the null device for a scope: megabytes of log
// lines would slow a sanitizer build's run past the figures a test checks. The C runtime's
// descriptor calls, on Linux and Windows alike.

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korvane::test {

#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

struct QuietLog {
  QuietLog() {
    const int null = ::open(kNullDevice, O_WRONLY);
    ::dup2(null, kStandardError);
    ::close(null);
  }
  ~QuietLog() {
    ::dup2(saved, kStandardError);
    ::close(saved);
  }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

  static constexpr int kStandardError = 2;
  int saved = ::dup(kStandardError);
};

}  // namespace korvane::test
