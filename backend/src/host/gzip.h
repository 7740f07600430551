#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace korvane {

// One gzip stream (RFC 1952) of the bytes, best compression, no name and no time in its header,
// so that the same input always gives the same stream.
std::string gzipCompress(std::string_view bytes);

// The content of one gzip stream, or why there is none ("gzip: unexpected EOF" for a stream cut
// short).
Result<std::string> gzipDecompress(std::string_view stream);

}  // namespace korvane
