#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace korvane {

// One channel message as a key/value map; absent for JSON null or when an action has no answer.
using Envelope = std::optional<boost::json::object>;

// Containers nested deeper than this are a decoding error.
constexpr size_t kMaxJsonDepth = 10000;

// Any JSON text as a value (numbers always doubles); a failure's step is "json".
// Numbers are read with correct rounding from their text; one beyond the double range is an error
// (never infinity). A \u escape of a lone surrogate becomes U+FFFD; bytes that are not UTF-8 are
// kept as they came (the writer turns them into \ufffd). Of a repeated key the last value counts.
// Iterative: the depth is bounded by kMaxJsonDepth, not by the caller's stack.
Result<boost::json::value> decodeJson(std::string_view text);

// An inbound envelope as the console sent it: absent for JSON null, otherwise an object whose
// numbers are all doubles; a failure when the text is no JSON object.
Result<Envelope> decodeEnvelope(std::string_view payload);

// Whether text is one JSON object and nothing else, checked without building it: the syntax, UTF-8
// in strings, the depth bound, and numbers within the double range. A failure's step is "json".
Status checkJsonObject(std::string_view text);

// Outbound encoding: compact, object members sorted by key bytes at every depth, HTML-safe
// string escapes, integers in decimal, doubles shortest round-trip (plain from 1e-6 up to 1e21).
// Iterative, so any depth the decoder accepts is safe on a small thread stack.
std::string encodeJson(const boost::json::value& value);

// Takes a value apart level by level, so that even the deepest one is freed without recursion.
void releaseJson(boost::json::value&& value);

void appendJsonString(std::string& out, std::string_view s);
void appendJsonDouble(std::string& out, double value);

}  // namespace korvane
