/*
 * Holds the text-level rules that JSON reading and writing rely on: UTF-8 output, string escapes,
 * the layout of doubles, and telling overflow from underflow. The decoder calls appendUtf8 and
 * numberOverflows, the encoder appendJsonString and appendJsonDouble. The functions keep no state,
 * and the append functions add to the end of the caller's string.
 */
#include "core/json_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/text.h"
#include "core/json.h"

namespace korvane {

// The range of cp decides the length, one to four bytes, and each byte after the first carries six
// bits: U+20AC becomes E2 82 AC. Surrogates are not filtered here; the decoder replaces lone ones
// before the call.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Expects a number in JSON grammar that from_chars found out of range. It works out the power of
// ten of the first nonzero digit: a positive one means too large, otherwise the number was too
// small.
bool numberOverflows(std::string_view number) {
  if (number.front() == '-') number.remove_prefix(1);
  const size_t ePos = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, ePos);
  long long exponent = 0;
  if (ePos != std::string_view::npos) {
    std::string_view digits = number.substr(ePos + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    for (const char c : digits) {
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);  // saturates; only the sign matters
    }
    if (negative) exponent = -exponent;
  }
  const size_t point = mantissa.find('.');
  const std::string_view integer = mantissa.substr(0, point);
  // JSON allows no leading zeros, so the length gives the power: 123e400 has 3 - 1 + 400 = 402.
  if (integer != "0") return static_cast<long long>(integer.size()) - 1 + exponent > 0;
  const std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  const size_t first = fraction.find_first_not_of('0');
  // With first zeros after the point the leading digit stands at power -first - 1: 0.001e400 gives
  // -2 - 1 + 400 = 397, an overflow. This relies on a nonzero digit in the fraction.
  return -static_cast<long long>(first) - 1 + exponent > 0;
}

void appendJsonString(std::string& out, std::string_view s) {
  const auto hexEscape = [&out](unsigned char c) {
    out += "\\u00";
    appendHexByte(out, c);
  };
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': hexEscape(c); break;  // safe inside HTML
        default:
          if (c < 0x20)
            hexEscape(c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A length of 0 marks a byte that starts no valid sequence. Only that byte is replaced, so
    // that good text right after it is kept. The two line separators are E2 80 A8 and E2 80 A9;
    // masking the last bit matches both with one test.
    const size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 end lines in JavaScript.
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

void appendJsonDouble(std::string& out, double value) {
  // The fewest significant digits that read back to the value, as d.ddde±x.
  std::array<char, 64> buf{};
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<size_t>(result.ptr - buf.data()));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  int exponent = 0;
  const std::string_view exponentText = text.substr(e + 1);
  // from_chars accepts a minus sign but no plus, so a plus is stepped over.
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);

  const double magnitude = std::fabs(value);
  // JavaScript switches to the exponent form at the same limits. Zero is kept out of it, as it
  // would otherwise count as below 1e-6.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // Exponent form: "1e+21", "1.25e-10".
    out += digits.front();
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return;
  }
  // Plain form from the same digits, padded with zeros: 1234567890123456800, never the
  // double's exact binary value 1234567890123456768.
  const auto count = static_cast<int>(digits.size());
  // The sign has been written already, so negative zero comes out as -0.
  if (magnitude == 0) {
    out += '0';
  } else if (exponent < 0) {
    // 0.00125 has digits 125 and exponent -3, so two zeros go in after the point.
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else if (count <= exponent + 1) {
    // All digits lie before the point: 1200 has digits 12 and exponent 3, so two zeros are added.
    out.append(digits).append(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    // The point falls inside the digits, after exponent + 1 of them: 12345 with exponent 3 gives
    // 1234.5.
    out.append(digits, 0, static_cast<size_t>(exponent + 1)).append(".").append(digits, static_cast<size_t>(exponent + 1));
  }
}

}  // namespace korvane
