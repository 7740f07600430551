/*
 * Reads and changes whether Windows starts this program at sign-in, through the current user's
 * registry. The entry in the Run key and Task Manager's separate approval mark together decide the
 * state, so both are read when asking and both are dealt with when switching on. The installer's
 * machine-wide choice is carried over to each user once, after which the user's own setting
 * stands.
 */
#include "host/win32_startup.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace korvane {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kValueName = L"Korvane";
// The installer writes its choice here (machine-wide); the per-user mark says it was applied.
constexpr const wchar_t* kSettingsKey = L"Software\\Korvane";
constexpr const wchar_t* kInstallerChoice = L"StartWithWindows";
constexpr const wchar_t* kChoiceApplied = L"StartWithWindowsApplied";

// Passes no buffer, so only the presence of the value is tested, whatever its type.
bool valueExists(HKEY root, const wchar_t* key, const wchar_t* name, DWORD flags = 0) {
  return ::RegGetValueW(root, key, name, RRF_RT_ANY | flags, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// A missing value, one of another type and a stored 0 all give 0.
DWORD dwordValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD flags = 0) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(root, key, name, RRF_RT_REG_DWORD | flags, nullptr, &value, &size) != ERROR_SUCCESS) return 0;
  return value;
}

// Registry calls return their error code directly, so it is passed in and not fetched with
// GetLastError.
Status registryFailure(const char* step, LSTATUS code) {
  return Status::failure(step, platform::windowsErrorText(static_cast<unsigned long>(code)));
}

}  // namespace

bool startsWithWindows() {
  if (!valueExists(HKEY_CURRENT_USER, kRunKey, kValueName)) return false;
  // Task Manager keeps 12 bytes per entry; an odd first byte marks it disabled.
  BYTE approved[12] = {};
  DWORD size = sizeof approved;
  if (::RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName, RRF_RT_REG_BINARY, nullptr, approved, &size) !=
      ERROR_SUCCESS) {
    // No readable mark means that the entry was not disabled, so the Run value alone counts.
    return true;
  }
  // Only the lowest bit decides: a first byte of 3 gives 3 & 1 = 1, disabled, while 2 gives 0,
  // enabled.
  return size == 0 || (approved[0] & 1U) == 0;
}

// Switching off twice succeeds, as a value already missing is accepted. Switching on also deletes
// Task Manager's mark, because an entry disabled there would stay off despite the new Run value.
Status setStartWithWindows(bool on) {
  if (!on) {
    const LSTATUS removed = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return registryFailure("Run value removed", removed);
    return {};
  }
  wchar_t self[MAX_PATH * 2];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  // A path that does not fit is cut and the buffer size, 520, is returned, so that length counts
  // as failure too.
  if (length == 0 || length >= MAX_PATH * 2) return Status::failure("program path", platform::windowsErrorText(::GetLastError()));
  // The quotes keep a path with spaces together as one program name.
  const std::wstring command = L"\"" + std::wstring(self, length) + L"\"";
  const LSTATUS written =
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName, REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (written != ERROR_SUCCESS) return registryFailure("Run value written", written);
  (void)::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName);
  return {};
}

// The mark is written even when the installer's choice was not to start, so the question is
// settled once per user and a later change in the menu is not overridden. If setting the entry
// fails, the function returns before the mark, and the next start tries again.
void applyInstallerStartChoice(Logger& logger) {
  if (valueExists(HKEY_CURRENT_USER, kSettingsKey, kChoiceApplied)) return;
  // The flag selects the 64-bit view of the registry whether this program is built for 32 or 64
  // bits.
  if (dwordValue(HKEY_LOCAL_MACHINE, kSettingsKey, kInstallerChoice, RRF_SUBKEY_WOW6464KEY) == 1) {
    if (Status set = setStartWithWindows(true); !set.ok()) {
      logger.Printf("start with Windows not set: %s", {set.text()});
      return;
    }
    logger.Print("start with Windows set, as chosen at installation");
  }
  const DWORD applied = 1;
  (void)::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kChoiceApplied, REG_DWORD, &applied, sizeof applied);
}

}  // namespace korvane
