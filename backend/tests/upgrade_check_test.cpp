/*
 * Checks which HTTP requests may become a WebSocket on the console channel. A well-formed request
 * is built once, each case changes a part of it, and checkUpgrade's verdict is compared with the
 * expected status. The helpers that split the request target are tested on their own at the end.
 */
#include "core/upgrade_check.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The wrong token in the cases below has the same length and differs only in its last character,
// so a comparison of a prefix would not pass.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

UpgradeRequest goodRequest(std::string target = "/ws") {
  return {"GET",
          std::move(target),
          {{"Host", "localhost:31001"},
           {"Connection", "keep-alive, Upgrade"},
           {"Upgrade", "websocket"},
           {"Sec-WebSocket-Version", "13"},
           {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}};
}

// Works on its own copy of the request: drops the named header, then adds it again if a value is
// given. The name is matched exactly, so it must be spelled as in goodRequest, or a second header
// would join the first.
UpgradeRequest with(UpgradeRequest r, const std::string& name, std::optional<std::string> value) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
  if (value) r.headers.emplace_back(name, *value);
  return r;
}

TEST(UpgradeCheck, StatusesFollowTheHandshakeRules) {
  const std::string tokenQuery = std::string("/ws?token=") + kToken;
  // Status 0 stands for an accepted upgrade; other values are the HTTP status of the refusal.
  struct Case {
    const char* name;
    UpgradeRequest request;
    int status;
  };
  UpgradeRequest post = goodRequest(tokenQuery);
  post.method = "POST";
  const std::vector<Case> cases = {
      {"no origin, no token", goodRequest(), 403},
      {"no origin, wrong token", goodRequest("/ws?token=0123456789abcdef0123456789abcdee"), 403},
      {"no origin, token", goodRequest(tokenQuery), 0},
      {"header names in any case", with(goodRequest(tokenQuery), "Connection", "UPGRADE"), 0},
      {"no upgrade token in Connection", with(goodRequest(tokenQuery), "Connection", "keep-alive"), 400},
      {"no Upgrade header", with(goodRequest(tokenQuery), "Upgrade", std::nullopt), 400},
      {"wrong method", post, 405},
      {"wrong version", with(goodRequest(tokenQuery), "Sec-WebSocket-Version", "8"), 400},
      {"missing key", with(goodRequest(tokenQuery), "Sec-WebSocket-Key", std::nullopt), 400},
      {"blank key", with(goodRequest(tokenQuery), "Sec-WebSocket-Key", "  "), 400},
      {"foreign origin", with(goodRequest(tokenQuery), "Origin", "http://evil.example"), 403},
      {"page origin without token", with(goodRequest(), "Origin", "null"), 403},
      {"page origin with wrong token",
       with(goodRequest("/ws?token=0123456789abcdef0123456789abcdee"), "Origin", "null"), 403},
      {"page origin with short token", with(goodRequest("/ws?token=0123"), "Origin", "null"), 403},
      {"page origin with token", with(goodRequest(tokenQuery), "Origin", "null"), 0},
      {"file origin with token among others",
       with(goodRequest(std::string("/ws?a=1&token=") + kToken + "&b=2"), "Origin", "file://"), 0},
  };
  for (const auto& c : cases) {
    const UpgradeVerdict v = checkUpgrade(c.request, kToken);
    EXPECT_EQ(v.status, c.status) << c.name;
    EXPECT_EQ(v.reason.ok(), c.status == 0) << c.name;
    // The reason's text must never contain the channel's token, even when the request carried it.
    EXPECT_EQ(v.reason.text().find(kToken), std::string::npos) << c.name;
  }
}

TEST(UpgradeCheck, AnEmptyChannelTokenAdmitsNobody) {
  EXPECT_EQ(checkUpgrade(with(goodRequest("/ws?token="), "Origin", "null"), "").status, 403);
  EXPECT_EQ(checkUpgrade(goodRequest("/ws?token="), "").status, 403);
}

TEST(UpgradeCheck, TargetParts) {
  EXPECT_EQ(targetPath("/ws?token=1"), "/ws");
  EXPECT_EQ(targetPath("/ws"), "/ws");
  // The parameter's name must match whole: a plain search for "token=" would stop inside "xtoken="
  // and give 1.
  EXPECT_EQ(queryParameter("/ws?xtoken=1&token=2", "token"), "2");
  EXPECT_EQ(queryParameter("/ws", "token"), "");
}

}  // namespace
}  // namespace korvane
