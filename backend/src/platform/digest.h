#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace korvane::platform {

// The MD5 digest of bytes: its 16 raw bytes. The console files' checksums name files, they
// guard nothing.
Result<std::string> md5Digest(std::string_view bytes);

}  // namespace korvane::platform
