#pragma once

#include <map>
#include <string>

#include "host/asset_table.h"

namespace korvane {

// Asset path (names joined with the platform's separator) -> Base64 of the MD5 of its bytes.
using Checksums = std::map<std::string, std::string>;

// The checksums of every embedded file below "resources".
AssetResult<Checksums> computeChecksums(const AssetTable& table);

// checksums.json as written: one compact JSON object, keys ascending, a line feed at the end.
std::string encodeChecksums(const Checksums& sums);

// Whether the console files under dataDir must be restored for these checksums.
AssetResult<bool> needsRestore(const std::string& dataDir, const Checksums& computed);

// Removes <dataDir>/resources, writes every embedded file below "resources" and then the
// checksum file. Gives the empty text on success, otherwise the error.
std::string restoreConsoleFiles(const AssetTable& table, const std::string& dataDir,
                                const Checksums& computed);

struct ConsoleFilesResult {
  bool restored = false;
  std::string error;
};

// The window host's check at start: compute, decide, restore when needed.
ConsoleFilesResult checkConsoleFiles(const AssetTable& table, const std::string& dataDir);

// MD5 digest in standard Base64 with padding.
std::string md5Base64(std::string_view bytes);

}  // namespace korvane
