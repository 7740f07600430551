#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace korvane {

// What the WebSocket upgrade test needs of an HTTP request.
struct UpgradeRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to an upgrade request: status 0 when it may go on; otherwise the HTTP status to
// answer with and the failure, as the WebSocket layer words it ("websocket: ...").
struct UpgradeVerdict {
  int status = 0;
  Status reason;
};

// Origins of the console page loaded from the local resources directory.
bool isConsoleOrigin(std::string_view origin);

// The RFC 6455 request checks (400 / 405), the origin test (403) and the channel token (403): every
// request must carry token=<channelToken> in its query, with or without an Origin.
UpgradeVerdict checkUpgrade(const UpgradeRequest& request, std::string_view channelToken);

// The path of a request target, without its query.
std::string_view targetPath(std::string_view target);

// The value of one query parameter of a request target, empty when absent.
std::string_view queryParameter(std::string_view target, std::string_view name);

// Compares two texts in time that depends on their lengths only.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace korvane
