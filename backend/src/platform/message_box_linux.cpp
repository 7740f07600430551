/*
 * Prints title and message to standard error, flushed before it returns.
 */
#include <iostream>

#include "platform/message_box.h"

namespace korvane::platform {

void nativeErrorBox(const std::string& title, const std::string& message) {
  std::cerr << title << ": " << message << std::endl;
}

}  // namespace korvane::platform
