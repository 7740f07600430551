#include <windows.h>

#include "platform/message_box.h"
#include "platform/windows_text.h"

namespace korvane::platform {

void nativeErrorBox(const std::string& title, const std::string& message) {
  // MB_ICONERROR | MB_OK is the style value 16.
  ::MessageBoxW(nullptr, widen(message).c_str(), widen(title).c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace korvane::platform
