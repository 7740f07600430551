/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into UTF-8 messages, each
 * conversion asking the system for the length first and then filling a string of that size.
 */
#include "platform/windows_text.h"

#include <windows.h>

namespace korvane::platform {

std::wstring widen(std::string_view utf8) {
  // The system call treats a zero length as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // With an explicit length no terminating null is counted: a surrogate pair, two units, gives 4
  // bytes.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr,
                        nullptr);
  return text;
}

std::string windowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address through the cast pointer, so it must be
  // released with LocalFree; inserts such as %1 stay as they are, since no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // Trimming comes before the empty check, so a message of only blanks and line ends also falls
  // back to the number.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

}  // namespace korvane::platform
