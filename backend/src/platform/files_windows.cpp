#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace korvane::platform {

namespace {

std::string failure(const char* what, const std::string& path, DWORD code = ::GetLastError()) {
  return std::string(what) + " " + path + ": " + windowsErrorText(code);
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

bool writeFully(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// "D:P(A;;FA;;;<user>)": a protected list (nothing inherited from the folder) that grants full
// access to the current user and to no one else. Freed with LocalFree.
PSECURITY_DESCRIPTOR userOnlyDescriptor(std::string& error) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = "token: " + windowsErrorText(::GetLastError());
    return nullptr;
  }
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> buffer(new char[size]);
  wchar_t* sid = nullptr;
  if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
    error = "user: " + windowsErrorText(::GetLastError());
    ::CloseHandle(token);
    return nullptr;
  }
  ::CloseHandle(token);
  const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
  ::LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    error = "access list: " + windowsErrorText(::GetLastError());
    return nullptr;
  }
  return descriptor;
}

}  // namespace

bool makeDirectories(const std::string& path, FileMode /*mode: folders inherit their access list*/) {
  const std::filesystem::path wide(widen(path));
  std::error_code ec;
  std::filesystem::create_directories(wide, ec);
  return std::filesystem::is_directory(wide, ec);
}

std::string pathStatus(const std::string& path) {
  // The attributes of a final link itself, not of its target.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return ::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data) ? std::string()
                                                                                   : failure("stat", path);
}

std::string removeFile(const std::string& path) {
  return ::DeleteFileW(widen(path).c_str()) ? std::string() : failure("remove", path);
}

std::string temporaryFileOf(const std::string& path) {
  return path + ".tmp";
}

void removeStaleTemporary(const std::string& path) {
  ::DeleteFileW(widen(temporaryFileOf(path)).c_str());
}

std::string replaceFileAtomically(const std::string& path, std::string_view content, FileMode /*mode*/) {
  const std::string temporary = temporaryFileOf(path);
  const std::wstring wideTemporary = widen(temporary);
  std::string error;
  {
    UniqueHandle file(::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return failure("open", temporary);
    if (!writeFully(file.get(), content)) error = failure("write", temporary);
    if (error.empty() && !::FlushFileBuffers(file.get())) error = failure("sync", temporary);
  }
  // A plain rename refuses an existing target here; this replaces it and returns only once the
  // move is on the disk.
  if (error.empty() && !::MoveFileExW(wideTemporary.c_str(), widen(path).c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = failure("rename", path);
  }
  if (!error.empty()) ::DeleteFileW(wideTemporary.c_str());
  return error;
}

std::string readWholeFile(const std::string& path, std::string& text) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure("open", path);
  text.clear();
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return failure("read", path);
    if (n == 0) return {};
    text.append(buffer, n);
  }
}

std::string writeUserOnlyFile(const std::string& path, std::string_view content) {
  std::string error;
  PSECURITY_DESCRIPTOR descriptor = userOnlyDescriptor(error);
  if (descriptor == nullptr) return error + " (" + path + ")";
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE | WRITE_DAC, 0, &attributes,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = failure("open", path);
  } else {
    // An existing file keeps its old list on CREATE_ALWAYS: set it explicitly (like fchmod).
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    const DWORD status = ::SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, acl, nullptr);
    if (status != ERROR_SUCCESS) error = failure("access list", path, status);
    if (error.empty() && !writeFully(file.get(), content)) error = failure("write", path);
  }
  ::LocalFree(descriptor);
  return error;
}

int openLogFile(const std::string& path) {
  // Append-only access: every write lands at the current end, also with another writer.
  HANDLE h = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

void writeAll(int handle, std::string_view data) {
  // Straight to the system handle: the C runtime's text mode never sees the bytes.
  const intptr_t h = ::_get_osfhandle(handle);
  if (h == -1 || h == -2) return;
  writeFully(reinterpret_cast<HANDLE>(h), data);  // lines are lost without notice
}

void closeLogFile(int handle) {
  if (handle >= 0 && handle != kStandardErrorHandle) ::_close(handle);
}

uint64_t logFileSize(int handle) {
  const intptr_t h = ::_get_osfhandle(handle);
  LARGE_INTEGER size{};
  if (h == -1 || h == -2 || !::GetFileSizeEx(reinterpret_cast<HANDLE>(h), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<uint64_t> freeDiskBytes(int handle) {
  const intptr_t h = ::_get_osfhandle(handle);
  if (h == -1 || h == -2) return std::nullopt;
  // The disk of the file: its volume's root, from the file's own path.
  wchar_t path[MAX_PATH];
  wchar_t volume[MAX_PATH];
  if (::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(h), path, MAX_PATH, FILE_NAME_NORMALIZED) == 0 ||
      !::GetVolumePathNameW(path, volume, MAX_PATH)) {
    return std::nullopt;
  }
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<uint64_t>(available.QuadPart);
}

namespace {

Status statusOf(const char* what, const std::string& path, DWORD code = ::GetLastError()) {
  return Status::failure(std::string(what) + " " + path, windowsErrorText(code));
}

bool isAbsence(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

Result<bool> pathExists(const std::string& path) {
  if (::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = ::GetLastError();
  if (isAbsence(code)) return false;
  return statusOf("stat", path, code);
}

Status createDirectories(const std::string& path, FileMode /*mode: folders inherit their access list*/) {
  // Each prefix that ends before a separator, then the whole path; a drive ("C:") or the empty
  // prefix of a rooted path is no directory to make.
  size_t start = 0;
  for (;;) {
    const size_t separator = path.find_first_of("\\/", start);
    const std::string partial = path.substr(0, separator);
    if (!partial.empty() && partial.back() != ':' && partial.back() != '\\' && partial.back() != '/') {
      const std::wstring wide = widen(partial);
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
          return statusOf("mkdir", partial);
        }
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return statusOf("mkdir", partial, ERROR_DIRECTORY);
      }
    }
    if (separator == std::string::npos) return {};
    start = separator + 1;
  }
}

Status writeFile(const std::string& path, std::string_view content, FileMode /*mode*/) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return statusOf("open", path);
  if (!writeFully(file.get(), content)) return statusOf("write", path);
  return {};
}

Status setFileTimes(const std::string& path, std::time_t time) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return statusOf("chtimes", path);
  // 100 ns steps since 1601-01-01 UTC.
  constexpr long long kEpochDifference = 11644473600LL;
  const auto ticks = static_cast<unsigned long long>((static_cast<long long>(time) + kEpochDifference) * 10000000LL);
  FILETIME stamp{static_cast<DWORD>(ticks & 0xffffffffU), static_cast<DWORD>(ticks >> 32)};
  if (!::SetFileTime(file.get(), nullptr, &stamp, &stamp)) return statusOf("chtimes", path);
  return {};
}

Status removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(widen(path)), ec);
  if (ec) return Status::failure("remove " + path, ec.message());
  return {};
}

}  // namespace korvane::platform
