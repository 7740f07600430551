#pragma once

#include <string>
#include <string_view>

namespace korvane {

// One gzip stream (RFC 1952) of the bytes, best compression, no name and no time in its header,
// so that the same input always gives the same stream.
std::string gzipCompress(std::string_view bytes);

// The content of one gzip stream; gives the empty text on success, otherwise the cause.
std::string gzipDecompress(std::string_view stream, std::string& out);

}  // namespace korvane
