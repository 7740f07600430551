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

Result<std::string> Asset(std::string_view name) {
  return table.Asset(name);
}
Result<AssetFileInfo> AssetInfo(std::string_view name) {
  return table.AssetInfo(name);
}
Result<std::vector<std::string>> AssetDir(std::string_view name) {
  return table.AssetDir(name);
}
Status RestoreAsset(const std::string& dir, std::string_view name) {
  return table.RestoreAsset(dir, name);
}
Status RestoreAssets(const std::string& dir, std::string_view name) {
  return table.RestoreAssets(dir, name);
}

}  // namespace korvane
