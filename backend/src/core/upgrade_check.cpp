/*
 * Decides whether an HTTP request may become a WebSocket connection, working only on the request's
 * text. checkUpgrade runs its tests in a fixed order and returns at the first that fails, so the
 * order settles which status a request with several faults gets. The helpers below it match header
 * names without regard to case and pick values out of the target. The string views they return
 * point into the caller's text and must not outlive it.
 */
#include "core/upgrade_check.h"

#include <algorithm>
#include <cctype>

namespace korvane {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, hence the cast for bytes
           // above 0x7F.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Returns the first line of that name, or nullptr; the pointer is into r.headers and lives as long
// as the request.
const std::string* header(const UpgradeRequest& r, std::string_view name) {
  for (const auto& [key, value] : r.headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

// True when any of the header's lines lists the token (comma-separated, any case).
bool headerListsToken(const UpgradeRequest& r, std::string_view name, std::string_view token) {
  for (const auto& [key, value] : r.headers) {
    if (!equalsIgnoreCase(key, name)) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      // For "keep-alive, Upgrade" the pieces are "keep-alive" and " Upgrade", and trimming lets
      // the second match. On the last piece comma is npos, so substr takes all that is left.
      if (equalsIgnoreCase(trim(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// A refusal in the WebSocket layer's words.
UpgradeVerdict refuse(int status, std::string reason) {
  return {status, Status::failure("websocket", std::move(reason))};
}

}  // namespace

bool isConsoleOrigin(std::string_view origin) {
  // Chromium and Qt WebEngine send "null" for a page opened from a file.
  return origin == "null" || origin == "file://";
}

std::string_view targetPath(std::string_view target) {
  // Without a '?', find gives npos and the whole target is returned.
  return target.substr(0, target.find('?'));
}

// The first pair with the name wins and its value is returned as sent, with no percent-decoding.
// In "/a?x=1&token=b=c" the token is "b=c", because only the first '=' splits a pair. A name
// without '=' is skipped, and an empty value looks the same as an absent one.
std::string_view queryParameter(std::string_view target, std::string_view name) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Differences are collected with OR rather than returned at once, so the time does not show
    // where the first mismatch is.
    diff = static_cast<unsigned char>(diff |
                                      (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

UpgradeVerdict checkUpgrade(const UpgradeRequest& r, std::string_view channelToken) {
  constexpr const char* kNotWebsocket = "the client is not using the websocket protocol: ";
  if (!headerListsToken(r, "Connection", "upgrade")) {
    return refuse(400, std::string(kNotWebsocket) + "'upgrade' token not found in 'Connection' header");
  }
  if (!headerListsToken(r, "Upgrade", "websocket")) {
    return refuse(400, std::string(kNotWebsocket) + "'websocket' token not found in 'Upgrade' header");
  }
  if (r.method != "GET") return refuse(405, "the request method is not GET");
  if (!headerListsToken(r, "Sec-WebSocket-Version", "13")) {
    return refuse(400, "unsupported version: 13 not found in 'Sec-Websocket-Version' header");
  }
  // A request without an Origin header passes this test; the token test still applies to it.
  if (const std::string* origin = header(r, "Origin"); origin != nullptr && !isConsoleOrigin(*origin)) {
    return refuse(403, "request origin not allowed");
  }
  // Every upgrade, with or without an Origin: any local process could connect otherwise.
  if (channelToken.empty() || !constantTimeEquals(queryParameter(r.target, "token"), channelToken)) {
    return refuse(403, "missing or wrong channel token");
  }
  const std::string* key = header(r, "Sec-WebSocket-Key");
  if (key == nullptr || trim(*key).empty()) {
    return refuse(400, "not a websocket handshake: 'Sec-WebSocket-Key' header is missing or blank");
  }
  // The default verdict has status 0, which lets the upgrade go on.
  return {};
}

}  // namespace korvane
