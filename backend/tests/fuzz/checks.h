/*
 * Supplies the properties that the fuzz targets including it assert on their inputs and outputs. A
 * failed FUZZ_CHECK aborts the process after naming the property, so a target needs no return path
 * for failures. checkWrittenJson compares two independent readers and then a second encoding,
 * while isValidUtf8 lets a caller tell whether a text was UTF-8 to begin with.
 */
#pragma once

#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"

// A broken property ends the run with the input that broke it (libFuzzer keeps it as a crash).
#define FUZZ_CHECK(condition, what)                                         \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "fuzz check failed: %s (%s)\n", what, #condition); \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

namespace korvane::fuzz {

inline bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char b = at(i);
    size_t n = 0;
    // These bound the second byte alone; later ones take 80 to BF. E0 80 80 fails because an E0
    // lead needs A0 or more (no overlong forms), and ED A0 80 fails because ED stops at 9F (no
    // surrogates).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) n = 1;
    else if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b == 0xE0) n = 3, lo = 0xA0;
    else if (b == 0xED) n = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) n = 3;
    else if (b == 0xF0) n = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) n = 4;
    else if (b == 0xF4) n = 4, hi = 0x8F;
    else return false;
    // Must come before the loop, which reads up to n - 1 bytes ahead: a text ending in E2 82 has i
    // + 3 past its size.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char c = at(i + k);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n;
  }
  return true;
}

// Valid JSON to an independent, strict reader (Boost.JSON: UTF-8 checked), and to our own decoder,
// whose value survives another encoding unchanged.
inline void checkWrittenJson(const std::string& text, const char* what) {
  boost::json::parse_options strict;
  strict.max_depth = kMaxJsonDepth + 1;
  boost::system::error_code ec;
  boost::json::value independent = boost::json::parse(text, ec, {}, strict);
  FUZZ_CHECK(!ec, what);
  releaseJson(std::move(independent));
  Result<boost::json::value> once = decodeJson(text);
  FUZZ_CHECK(once.ok(), what);
  Result<boost::json::value> twice = decodeJson(encodeJson(once.value()));
  FUZZ_CHECK(twice.ok() && twice.value() == once.value(), what);
  releaseJson(std::move(once).value());
  releaseJson(std::move(twice).value());
}

}  // namespace korvane::fuzz
