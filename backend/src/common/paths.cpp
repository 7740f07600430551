#include "common/paths.h"

#include <cstdlib>
#include <filesystem>

namespace korvane {

namespace {

#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

// Computed before main runs; read-only afterwards.
// NOLINTNEXTLINE(concurrency-mt-unsafe): runs before main, before any task exists.
const Paths processPaths = computePaths(std::getenv(kHomeVariable), std::time(nullptr));

}  // namespace

std::tm localTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return std::filesystem::path(b).lexically_normal().string();
  return (std::filesystem::path(a) / b).lexically_normal().string();
}

Paths computePaths(const char* home, std::time_t now) {
  Paths p;
  p.UserHomeDir = home ? home : "";
  p.RootPath = joinPath(p.UserHomeDir, "korvane-home");
  p.LoggerFilePath = joinPath(p.RootPath, "logs");
  p.ConfigPath = joinPath(p.RootPath, "conf");
  const std::tm tm = localTime(now);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  p.fileName = std::string(date) + ".log";
  return p;
}

const Paths& paths() {
  return processPaths;
}

}  // namespace korvane
