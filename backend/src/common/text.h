#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// Small text rules that the log, the JSON writer and the answers share.

// Length of the valid UTF-8 sequence starting at text[i] (1 to 4), or 0 when the byte starts none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8SequenceLength(std::string_view text, size_t i);

// Two hex digits of byte, lower case unless upper is asked for.
void appendHexByte(std::string& out, uint8_t byte, bool upper = false);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace korvane
