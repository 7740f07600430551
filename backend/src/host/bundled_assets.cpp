#include "host/asset_table.h"

namespace korvane {

// Written by asset_gen into the build tree: the console's product build and the icons.
extern const AssetSource kBundledAssets[];
extern const size_t kBundledAssetCount;

namespace {

// Made before main runs; decompresses nothing.
const AssetTable table(std::span<const AssetSource>(kBundledAssets, kBundledAssetCount));

}  // namespace

const AssetTable& bundledAssets() {
  return table;
}

AssetResult<std::string> Asset(std::string_view name) {
  return table.Asset(name);
}
AssetResult<AssetFileInfo> AssetInfo(std::string_view name) {
  return table.AssetInfo(name);
}
AssetResult<std::vector<std::string>> AssetDir(std::string_view name) {
  return table.AssetDir(name);
}
std::string RestoreAsset(const std::string& dir, std::string_view name) {
  return table.RestoreAsset(dir, name);
}
std::string RestoreAssets(const std::string& dir, std::string_view name) {
  return table.RestoreAssets(dir, name);
}

}  // namespace korvane
