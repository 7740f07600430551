#pragma once
// The JSON number and escape rules that the decoder and the encoder share (core/json.h has the
// writing half: appendJsonString, appendJsonDouble).

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// What a \\u escape of a lone surrogate, and a byte that is not UTF-8, become.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The UTF-8 bytes of a code point.
void appendUtf8(std::string& out, uint32_t cp);

// Whether a number that from_chars found out of range was too large (rather than too small):
// the decimal exponent of its first significant digit, from the validated JSON number text.
bool numberOverflows(std::string_view number);

}  // namespace korvane
