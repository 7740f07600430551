#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace korvane {

// The data directory and its places, fixed once per process.
struct Paths {
  std::string UserHomeDir;     // empty when the home variable is unset
  std::string RootPath;        // <home>/korvane-home, or relative "korvane-home"
  std::string LoggerFilePath;  // <root>/logs
  std::string ConfigPath;      // <root>/conf
  std::string fileName;        // YYYYMMDD.log of the start date
};

// Pure: the paths for a home directory (nullptr or empty = unset) at a local moment.
Paths computePaths(const char* home, std::time_t now);

// The process's paths, computed during static initialisation and never changed.
const Paths& paths();

// Paths are UTF-8 text; these convert to and from the platform's path type (wide on Windows).
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// The platform's directory separator, the one joinPath writes.
#ifdef _WIN32
inline constexpr const char* kPathSeparator = "\\";
#else
inline constexpr const char* kPathSeparator = "/";
#endif

// Platform path join, cleaned ("a" + "b" -> "a/b", "a\\b" on Windows).
std::string joinPath(const std::string& a, const std::string& b);

}  // namespace korvane
