#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace korvane {

// One embedded file as the generator writes it: its asset path ("resources/app/index.html"), its
// content as one gzip stream, and its uncompressed size.
struct AssetSource {
  const char* path;
  const unsigned char* gzip;
  size_t gzipSize;
  int64_t size;
};

// What a directory listing tells about a file; the same mode and time for every asset.
struct AssetFileInfo {
  static constexpr uint32_t kMode = 0666;
  static constexpr std::time_t kModTime = 1610441667;  // 2021-01-12 08:54:27 UTC

  std::string name;  // the full asset path
  int64_t size = 0;
  uint32_t mode = kMode;
  std::time_t modTime = kModTime;
  bool IsDir() const { return false; }
};

struct asset {
  std::string bytes;
  AssetFileInfo info;
};

using AssetLoader = std::function<Result<asset>()>;

// A directory has no Func; a file has no Children.
struct bintree {
  AssetLoader Func;
  std::map<std::string, bintree> Children;
};

// The embedded files with their tree. Read-only once made; every read decompresses anew.
// Names may use "\" as well as "/" between their parts.
class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetSource> sources);

  Result<std::string> Asset(std::string_view name) const;
  Result<AssetFileInfo> AssetInfo(std::string_view name) const;
  // The names (not paths) of a directory's entries.
  Result<std::vector<std::string>> AssetDir(std::string_view name) const;
  // Write under dir, joining the names with the platform's separator.
  Status RestoreAsset(const std::string& dir, std::string_view name) const;
  Status RestoreAssets(const std::string& dir, std::string_view name) const;

  const bintree& tree() const { return root_; }

 private:
  std::map<std::string, AssetLoader, std::less<>> table_;
  bintree root_;
};

// Go-style %q: the text in double quotes with escapes.
std::string quoteText(std::string_view text);

// The table of this executable (generated at build time), made before main runs, and its
// operations.
const AssetTable& bundledAssets();
Result<std::string> Asset(std::string_view name);
Result<AssetFileInfo> AssetInfo(std::string_view name);
Result<std::vector<std::string>> AssetDir(std::string_view name);
Status RestoreAsset(const std::string& dir, std::string_view name);
Status RestoreAssets(const std::string& dir, std::string_view name);

}  // namespace korvane
