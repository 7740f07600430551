#pragma once

#include <string>

namespace korvane {

// True when this process may run: no other process whose executable name contains appName.
// Otherwise logs the highest-numbered match, shows the message box and gives false.
bool RepeatApplication(const std::string& appName);

// The native error box (title "ERROR", one OK button); returns when it is closed.
void AlertMessage(const std::string& message);

}  // namespace korvane
