// The syntax check of a JSON text, on Boost.JSON's parser with a handler that keeps nothing.
#include <boost/json/basic_parser_impl.hpp>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/json_ascii.h"

namespace korvane {

namespace json = boost::json;

namespace {

// Keeps only what the check asks: whether the outermost value is an object.
struct SyntaxOnly {
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  // The first value's kind decides; a later one cannot be first.
  bool first(bool isObject) {
    if (!started) outerObject = isObject;
    started = true;
    return true;
  }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return first(true); }
  bool on_object_end(std::size_t, json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) { return first(false); }
  bool on_array_end(std::size_t, json::error_code&) { return true; }
  bool on_key_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_key(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return first(false); }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return first(false); }
  bool on_number_part(json::string_view, json::error_code&) { return first(false); }
  bool on_int64(int64_t, json::string_view, json::error_code&) { return first(false); }
  bool on_uint64(uint64_t, json::string_view, json::error_code&) { return first(false); }
  // The decoder refuses a number past the double range; so does the check.
  bool on_double(double d, json::string_view, json::error_code& ec) {
    if (!std::isfinite(d)) {
      ec = json::error::exponent_overflow;
      return false;
    }
    return first(false);
  }
  bool on_bool(bool, json::error_code&) { return first(false); }
  bool on_null(json::error_code&) { return first(false); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  bool started = false;
  bool outerObject = false;
};

}  // namespace

Status checkJsonObject(std::string_view text) {
  json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  json::basic_parser<SyntaxOnly> parser(options);
  json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) return Status::failure("json", ec.message());
  if (used != text.size()) return Status::failure("json", "more than one value");
  if (!parser.handler().outerObject) return Status::failure("json", "not an object");
  return {};
}

void appendAsciiJson(std::string& out, std::string_view checked) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [&out](uint32_t unit) {
    const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
    out.append(text, sizeof text);
  };
  size_t i = 0;
  while (i < checked.size()) {
    // The ASCII run up to the next lead byte goes over as it is.
    size_t run = i;
    while (run < checked.size() && static_cast<unsigned char>(checked[run]) < 0x80) ++run;
    out.append(checked.substr(i, run - i));
    if (run == checked.size()) break;
    // The check has passed only whole UTF-8 sequences, and only inside strings.
    const auto byte = [&checked](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(checked[at])); };
    const uint32_t lead = byte(run);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length && run + k < checked.size(); ++k) code = (code << 6) | (byte(run + k) & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      escape(0xD800 | (code >> 10));
      escape(0xDC00 | (code & 0x3FF));
    } else {
      escape(code);
    }
    i = run + length;
  }
}

}  // namespace korvane
