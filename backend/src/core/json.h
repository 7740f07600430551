#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// One channel message as a key/value map; absent for JSON null or when an action has no answer.
using Envelope = std::optional<boost::json::object>;

// An inbound envelope as the console sent it: absent for JSON null, otherwise an object whose
// numbers are all doubles (empty when the text was not a JSON object; see error).
struct DecodedEnvelope {
  std::optional<boost::json::object> map;
  std::string error;  // the decoder's message when the text was not a JSON object
};

DecodedEnvelope decodeEnvelope(std::string_view payload);

// Outbound encoding: compact, object members sorted by key bytes at every depth, HTML-safe
// string escapes, integers in decimal, doubles shortest round-trip (plain from 1e-6 up to 1e21).
std::string encodeJson(const boost::json::value& value);

void appendJsonString(std::string& out, std::string_view s);
void appendJsonDouble(std::string& out, double value);

}  // namespace korvane
