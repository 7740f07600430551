#pragma once
// Windows only: UTF-8 <-> UTF-16 and the texts of system error codes.

#include <string>
#include <string_view>

namespace korvane::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's own text for a GetLastError / WSAGetLastError code, as UTF-8, without the
// trailing line end; "error <code>" when the system has none.
std::string windowsErrorText(unsigned long code);

}  // namespace korvane::platform
