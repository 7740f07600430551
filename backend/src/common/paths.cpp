/*
 * Fixes the process's directories and log file name before main, and converts paths through UTF-8
 * so that the text is the same on each platform.
 */
#include "common/paths.h"

#include <filesystem>

#include "platform/home.h"
#include "platform/local_time.h"

namespace korvane {

namespace {

// Must stay above processPaths: objects in one source file are initialised in order of
// declaration, and the paths are computed from this one.
const std::optional<std::string> home = platform::homeDirectory();
// Computed before main runs; read-only afterwards.
const Paths processPaths = computePaths(home ? home->c_str() : nullptr, std::time(nullptr));

}  // namespace

std::filesystem::path pathFromUtf8(const std::string& utf8) {
  // The char8_t string makes the path read the bytes as UTF-8; a plain string would be read in the
  // native encoding on Windows.
  return {std::u8string(utf8.begin(), utf8.end())};
}

std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return utf8FromPath(pathFromUtf8(b).lexically_normal());
  return utf8FromPath((pathFromUtf8(a) / pathFromUtf8(b)).lexically_normal());
}

Paths computePaths(const char* home, std::time_t now) {
  Paths p;
  p.UserHomeDir = home ? home : "";
  p.RootPath = joinPath(p.UserHomeDir, "korvane-home");
  p.LoggerFilePath = joinPath(p.RootPath, "logs");
  p.ConfigPath = joinPath(p.RootPath, "conf");
  const std::tm tm = platform::localTime(now);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  p.fileName = std::string(date) + ".log";
  return p;
}

const Paths& paths() {
  return processPaths;
}

}  // namespace korvane
