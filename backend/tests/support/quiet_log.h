#pragma once
// Standard error (where the tests' log goes) to the null device for a scope: megabytes of log
// lines would slow a sanitizer build's run past the figures a test checks. The C runtime's
// descriptor calls, on Linux and Windows alike.

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// Standard error (where the tests' log goes) into a file for a scope, to read back what the log
// wrote. The path is opened wide on Windows: the temporary folder's name may be one the ANSI code
// page cannot hold.
struct CapturedLog {
  explicit CapturedLog(std::filesystem::path file) : path(std::move(file)) {
#ifdef _WIN32
    const int out = ::_wopen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
#else
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
#endif
    ::dup2(out, QuietLog::kStandardError);
    ::close(out);
  }
  ~CapturedLog() {
    ::dup2(saved, QuietLog::kStandardError);
    ::close(saved);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string text() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path path;
  int saved = ::dup(QuietLog::kStandardError);
};

}  // namespace korvane::test
