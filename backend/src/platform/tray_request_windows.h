#pragma once
// Windows only: how another process reaches the tray host of a running Korvane. Its hidden
// tray window has a class of its own; the request is a registered window message whose
// wParam says what is asked. The installer sends the same message to end a running copy.

namespace korvane::platform {

inline constexpr const wchar_t* kTrayWindowClass = L"KorvaneTrayHost";
inline constexpr const wchar_t* kTrayRequestMessage = L"KorvaneTrayRequest";
// The answer of a request that was taken.
inline constexpr long kTrayRequestTaken = 0x4B52;

enum TrayRequest : unsigned {
  kShowConsole = 1,
  kEnd = 2,
};

}  // namespace korvane::platform
