#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/asset_table.h"
#include "platform/status.h"

namespace korvane {

// Asset path (names joined with the platform's separator) -> Base64 of the MD5 of its bytes.
using Checksums = std::map<std::string, std::string>;

// The checksums of every embedded file below "resources".
Result<Checksums> computeChecksums(const AssetTable& table);

// checksums.json as written: one compact JSON object, keys ascending, a line feed at the end.
std::string encodeChecksums(const Checksums& sums);

// Whether the console files under dataDir must be restored for these checksums.
Result<bool> needsRestore(const std::string& dataDir, const Checksums& computed);

// Removes <dataDir>/resources, writes every embedded file below "resources" and then the
// checksum file.
Status restoreConsoleFiles(const AssetTable& table, const std::string& dataDir, const Checksums& computed);

// The host's check at start: compute, decide, restore when needed. True when it restored.
Result<bool> checkConsoleFiles(const AssetTable& table, const std::string& dataDir);

// MD5 digest in standard Base64 with padding.
Result<std::string> md5Base64(std::string_view bytes);

}  // namespace korvane
