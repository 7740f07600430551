// The syntax check of a JSON text, on Boost.JSON's parser with a handler that keeps nothing.
#include <boost/json/basic_parser_impl.hpp>
#include <cmath>
#include <limits>

#include "core/json.h"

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

}  // namespace korvane
