#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Appends a JSON text that passed checkJsonObject with each character past ASCII written as a
// \u escape (a pair past U+FFFF): the same value, in bytes that a browser takes in several times
// faster than UTF-8.
void appendAsciiJson(std::string& out, std::string_view checked);

}  // namespace korvane
