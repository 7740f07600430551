#pragma once
// The answers of the actions that keep the shop's own records (the journal, the room settings):
// {"invokeMethod": name, "value": {..., "success": true|false}}, a refusal saying why in
// "error" (a word) and "message" (words for a person), and the asker's "request" echoed.

#include <boost/json/object.hpp>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/status.h"

namespace korvane {

// Bytes of an optional "request" text.
inline constexpr size_t kRequestLimit = 64;

// Why a value was refused: the step "invalid" and the reason.
Status invalid(std::string reason);

// Refuses members besides the allowed ones and a "request" that is not text of at most 64 bytes.
Status checkMembers(const boost::json::object& value, std::initializer_list<std::string_view> allowed);

// The answer's "request": the asker's own text, so that a console knows its answers among the
// broadcast ones.
void echoRequest(boost::json::object& answer, const boost::json::object& value);

Envelope answer(const char* method, boost::json::object value);

// {"error": why's step, "message": why's reason, "success": false} and the echoed "request".
Envelope refusal(const char* method, const Status& why, const boost::json::object& value);

}  // namespace korvane
