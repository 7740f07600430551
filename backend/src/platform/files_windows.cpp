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

}  // namespace korvane::platform

// Append-only record files.

namespace korvane::platform {

namespace {

Status failed(const char* step, const std::string& path, DWORD code = ::GetLastError()) {
  return Status::failure(std::string(step) + " " + path, windowsErrorText(code));
}

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

Result<FileHandle> openForAppend(const std::string& path, FileMode /*mode: the folder's access list*/) {
  // Append access alone: every write lands at the current end of the file. Not inheritable
  // (no security attributes).
  HANDLE h = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed("open", path);
  return reinterpret_cast<FileHandle>(h);
}

Status appendRecord(FileHandle file, std::string_view record) {
  // No buffer of the C runtime between: WriteFile hands the bytes to the system at once.
  if (!writeFully(handleOf(file), record)) return Status::failure("write", windowsErrorText(::GetLastError()));
  return {};
}

Result<uint64_t> sizeOfOpenFile(FileHandle file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(file), &size)) return Status::failure("stat", windowsErrorText(::GetLastError()));
  return static_cast<uint64_t>(size.QuadPart);
}

void closeFile(FileHandle file) {
  if (file != kNoFile) ::CloseHandle(handleOf(file));
}

Result<uint64_t> sizeOfFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return failed("stat", path);
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Status truncateFile(const std::string& path, uint64_t size) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failed("open", path);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end)) {
    return failed("truncate", path);
  }
  return {};
}

Result<std::string> readFileRange(const std::string& path, uint64_t offset, size_t maxBytes) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failed("open", path);
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return failed("seek", path);
  std::string text(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    const size_t left = maxBytes - got;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(file.get(), text.data() + got, chunk, &n, nullptr)) return failed("read", path);
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((widen(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return failed("list", path);
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return failed("list", path, code);
  return names;
}

}  // namespace korvane::platform
