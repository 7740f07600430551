/*
 * Builds and checks the common parts of an answer: a caller runs checkMembers on the incoming
 * value first, then ends in answer or refusal, both of which give the same two-member envelope.
 */
#include "controller/answer.h"

#include <algorithm>

namespace korvane {

namespace json = boost::json;

namespace {

// The limit counts bytes, not characters: 21 characters of three bytes fit in 64, 22 do not.
bool isRequest(const json::value& request) {
  return request.is_string() && request.get_string().size() <= kRequestLimit;
}

}  // namespace

Status invalid(std::string reason) {
  return Status::failure("invalid", std::move(reason));
}

// "request" gets no exception here, so a caller that accepts it must list it in allowed.
Status checkMembers(const json::object& value, std::initializer_list<std::string_view> allowed) {
  for (const auto& member : value) {
    if (std::find(allowed.begin(), allowed.end(), member.key()) == allowed.end()) {
      return invalid("unknown member \"" + std::string(member.key()) + "\"");
    }
  }
  const json::value* request = value.if_contains("request");
  if (request != nullptr && !isRequest(*request)) return invalid("\"request\" is not text of at most 64 bytes");
  return {};
}

void echoRequest(json::object& answer, const json::object& value) {
  const json::value* request = value.if_contains("request");
  // Tested again because refusal also echoes values that checkMembers turned down; an unfit
  // "request" is then left out.
  if (request != nullptr && isRequest(*request)) answer["request"] = *request;
}

Envelope answer(const char* method, json::object value) {
  return json::object{{"invokeMethod", method}, {"value", std::move(value)}};
}

Envelope refusal(const char* method, const Status& why, const json::object& value) {
  json::object refused{{"error", why.step()}, {"message", why.reason()}, {"success", false}};
  echoRequest(refused, value);
  return answer(method, std::move(refused));
}

}  // namespace korvane
