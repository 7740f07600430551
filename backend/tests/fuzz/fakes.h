#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::fuzz {

// What the inbound path handed to the fakes while one message was handled.
struct Recorded {
  std::vector<std::string> answers;  // encoded envelopes, as broadcast to the consoles
  std::vector<std::pair<std::string, std::vector<uint8_t>>> datagrams;
  std::vector<std::string> programs;
  void clear() { *this = {}; }
};

Recorded& recorded();

}  // namespace korvane::fuzz
