#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace korvane {

// One message for every console, encoded once: its bytes and, when they are not worth a log line
// of their own, what the writer logs in their place.
struct Outbound {
  std::string bytes;
  std::string summary;  // empty: the bytes are logged as they are
};

// An action's answer: none, an envelope the channel encodes, or a message the action encoded
// itself (the journal passes its stored lines through as they are and sums its answers up for
// the log).
struct Answer {
  Answer(Envelope given = std::nullopt) : envelope(std::move(given)) {}  // NOLINT: implicit
  Answer(Outbound message) : encoded(std::move(message)) {}              // NOLINT: implicit

  Envelope envelope;
  std::optional<Outbound> encoded;
};

// What the channel sends for an answer: nothing for none or an empty envelope.
inline std::optional<Outbound> messageOf(Answer answer) {
  if (answer.encoded) return std::move(answer.encoded);
  if (!answer.envelope || answer.envelope->empty()) return std::nullopt;
  return Outbound{encodeJson(*answer.envelope), {}};
}

}  // namespace korvane
