/*
 * Implements the file operations with Win32 calls, converting the UTF-8 paths to wide text at each
 * call. Whole-file work opens a handle that closes itself on every return; log and record files
 * stay open and belong to the caller until the matching close function. The log travels as a C
 * runtime descriptor that is turned back into its system handle for each use, while record files
 * carry the system handle itself as an integer. Failures take their reason from the thread's last
 * error code, which has to be read before any clean-up call can replace it.
 */
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/windows_text.h"

namespace korvane::platform {

namespace {

// The step that failed on path, with the reason the system's error code gives.
Status failure(const char* step, const std::string& path, DWORD code = ::GetLastError()) {
  // The default argument reads the code where failure is called, so a caller that cleans up first
  // must save the code and pass it in.
  return failed(step, path, windowsErrorText(code));
}

// unique_ptr skips only null, but CreateFileW reports failure as INVALID_HANDLE_VALUE; the deleter
// must therefore skip that value itself.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Writes all of data, going on after a short write. WriteFile takes a 32-bit count, so large data
// goes in pieces of at most 1 GiB: 2.5 GiB takes at least three calls. Zero bytes written counts
// as failure, or the loop might not end.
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
Result<PSECURITY_DESCRIPTOR> userOnlyDescriptor(const std::string& path) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return failure("token for", path);
  // The first query has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> buffer(new char[size]);
  wchar_t* sid = nullptr;
  if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
    // Saved before CloseHandle, which could replace it.
    const DWORD code = ::GetLastError();
    ::CloseHandle(token);
    return failure("user for", path, code);
  }
  ::CloseHandle(token);
  // The user's identifier is copied into the wide string here, so its own buffer can be freed
  // next.
  const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
  ::LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return failure("access list for", path);
  }
  // Ownership passes to the caller.
  return descriptor;
}

}  // namespace

Status makeDirectories(const std::string& path, FileMode /*mode: folders inherit their access list*/) {
  const std::filesystem::path wide(widen(path));
  std::error_code ec;
  std::filesystem::create_directories(wide, ec);
  // What counts is whether the directory exists now, not whether this call made it. A separate
  // error object keeps the reason from create_directories for the message below.
  std::error_code probe;
  if (std::filesystem::is_directory(wide, probe)) return {};
  // Without an error from the creation, something other than a directory stands at path, and
  // ERROR_DIRECTORY says so.
  return ec ? failure("mkdir", path, static_cast<DWORD>(ec.value())) : failure("mkdir", path, ERROR_DIRECTORY);
}

Status pathStatus(const std::string& path) {
  // The attributes of a final link itself, not of its target.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return ::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data) ? Status() : failure("stat", path);
}

Status removeFile(const std::string& path) {
  return ::DeleteFileW(widen(path).c_str()) ? Status() : failure("remove", path);
}

std::string temporaryFileOf(const std::string& path) {
  return path + ".tmp";
}

void removeStaleTemporary(const std::string& path) {
  ::DeleteFileW(widen(temporaryFileOf(path)).c_str());
}

Status replaceFileAtomically(const std::string& path, std::string_view content, FileMode /*mode*/) {
  const std::string temporary = temporaryFileOf(path);
  const std::wstring wideTemporary = widen(temporary);
  Status status;
  {
    // The inner scope closes the handle before the move and the delete below: opened without
    // sharing, the file could be neither renamed nor deleted while this handle is open.
    UniqueHandle file(::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return failure("open", temporary);
    if (!writeFully(file.get(), content)) status = failure("write", temporary);
    // Flushed before the move, so that path does not come to name content still waiting in the
    // system's cache.
    if (status.ok() && !::FlushFileBuffers(file.get())) status = failure("sync", temporary);
  }
  // A plain rename refuses an existing target here; this replaces it and returns only once the
  // move is on the disk.
  if (status.ok() && !::MoveFileExW(wideTemporary.c_str(), widen(path).c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = failure("rename", path);
  }
  // The reason is already in status, so this call may change the last error. The old file at path
  // is untouched, since only a successful move replaces it.
  if (!status.ok()) ::DeleteFileW(wideTemporary.c_str());
  return status;
}

Result<std::string> readWholeFile(const std::string& path) {
  // Full sharing: another process may write, rename or delete the file while it is read, and a
  // handle already open for writing does not make this open fail.
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure("open", path);
  std::string text;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return failure("read", path);
    // A successful read of zero bytes marks the end of the file; an empty file gives an empty text
    // at once.
    if (n == 0) return text;
    text.append(buffer, n);
  }
}

Status writeUserOnlyFile(const std::string& path, std::string_view content) {
  const Result<PSECURITY_DESCRIPTOR> made = userOnlyDescriptor(path);
  if (!made.ok()) return made.status();
  PSECURITY_DESCRIPTOR descriptor = made.value();
  Status status;
  // The list applies when the file is created here; FALSE keeps child processes from inheriting
  // the handle.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // WRITE_DAC is needed to replace the access list below. Sharing 0 keeps others from opening the
  // file until this function is done with it.
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE | WRITE_DAC, 0, &attributes,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    status = failure("open", path);
  } else {
    // An existing file keeps its old list on CREATE_ALWAYS: set it explicitly (like fchmod).
    BOOL present = FALSE;
    // acl will point into descriptor, not to a copy, so descriptor is freed only after the list
    // has been set.
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    // The protected flag also cuts off entries inherited from the folder, as "P" does in the
    // descriptor. The result is an error code of its own, so it is passed to failure instead of
    // the last error.
    const DWORD result = ::SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, acl, nullptr);
    if (result != ERROR_SUCCESS) status = failure("access list", path, result);
    // Content goes in only after the list is in place.
    if (status.ok() && !writeFully(file.get(), content)) status = failure("write", path);
  }
  ::LocalFree(descriptor);
  return status;
}

Result<int> openLogFile(const std::string& path) {
  // Append-only access: every write lands at the current end, also with another writer.
  HANDLE h = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failure("open", path);
  // On success the descriptor owns the handle, and closing it closes both; on failure the handle
  // is still ours and must be closed here.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return failed("open", path, errnoText(errno));
  }
  return fd;
}

void writeAll(int handle, std::string_view data) {
  // Straight to the system handle: the C runtime's text mode never sees the bytes.
  const intptr_t h = ::_get_osfhandle(handle);
  // -1 is a bad descriptor, such as that of a failed open; -2 is a standard stream with nothing
  // attached, as in a program without a console.
  if (h == -1 || h == -2) return;
  writeFully(reinterpret_cast<HANDLE>(h), data);  // lines are lost without notice
}

void closeLogFile(int handle) {
  // Closes the system handle along with the descriptor; standard error stays open for the process.
  if (handle >= 0 && handle != kStandardErrorHandle) ::_close(handle);
}

Result<uint64_t> logFileSize(int handle) {
  const intptr_t h = ::_get_osfhandle(handle);
  LARGE_INTEGER size{};
  if (h == -1 || h == -2) return failure("size of", "log", ERROR_INVALID_HANDLE);
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(h), &size)) return failure("size of", "log");
  return static_cast<uint64_t>(size.QuadPart);
}

Result<uint64_t> freeDiskBytes(int handle) {
  const intptr_t h = ::_get_osfhandle(handle);
  if (h == -1 || h == -2) return failure("free space of", "log", ERROR_INVALID_HANDLE);
  // The disk of the file: its volume's root, from the file's own path.
  wchar_t path[MAX_PATH];
  wchar_t volume[MAX_PATH];
  // Asking for the volume of the file's resolved path, rather than taking its drive letter, also
  // suits a volume mounted in a folder.
  if (::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(h), path, MAX_PATH, FILE_NAME_NORMALIZED) == 0 ||
      !::GetVolumePathNameW(path, volume, MAX_PATH)) {
    return failure("volume of", "log");
  }
  ULARGE_INTEGER available{};
  // The first result is the space open to this user, which a disk quota can make smaller than the
  // whole free space.
  if (!::GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr)) return failure("free space of", "log");
  return static_cast<uint64_t>(available.QuadPart);
}

namespace {

// The last part of the path is missing, or a folder before it: in both cases nothing is there.
bool isAbsence(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

// False is given only for a path known to be absent. Another error, such as denied access, comes
// back as a failure so that the caller does not take it for absence.
Result<bool> pathExists(const std::string& path) {
  if (::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = ::GetLastError();
  if (isAbsence(code)) return false;
  return failure("stat", path, code);
}

// Empties and rewrites the file in place, so a failed write can leave part of the content, unlike
// replaceFileAtomically. The folder must exist already.
Status writeFile(const std::string& path, std::string_view content, FileMode /*mode*/) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure("open", path);
  if (!writeFully(file.get(), content)) return failure("write", path);
  return {};
}

Status setFileTimes(const std::string& path, std::time_t time) {
  // The right to write attributes is enough here, and the backup flag is what lets CreateFileW
  // open a folder too.
  UniqueHandle file(::CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure("chtimes", path);
  // 100 ns steps since 1601-01-01 UTC.
  constexpr long long kEpochDifference = 11644473600LL;
  // Time 0, the start of 1970, becomes 11644473600 * 10000000 = 116444736000000000 ticks.
  const auto ticks = static_cast<unsigned long long>((static_cast<long long>(time) + kEpochDifference) * 10000000LL);
  // FILETIME holds the 64-bit count as two halves, the low one first.
  FILETIME stamp{static_cast<DWORD>(ticks & 0xffffffffU), static_cast<DWORD>(ticks >> 32)};
  // Sets the last access and last write times; the null leaves the creation time as it was.
  if (!::SetFileTime(file.get(), nullptr, &stamp, &stamp)) return failure("chtimes", path);
  return {};
}

// Removes path and everything below it. A path that does not exist is no error; a failure midway
// can leave part of the tree.
Status removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(widen(path)), ec);
  if (ec) return Status::failure("remove " + path, ec.message());
  return {};
}

}  // namespace korvane::platform

// Append-only record files.

namespace korvane::platform {

namespace {

// FileHandle is the system handle stored as an integer, and kNoFile (-1) has the same value as
// INVALID_HANDLE_VALUE.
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
  if (h == INVALID_HANDLE_VALUE) return failure("open", path);
  // The caller now owns the handle and gives it back through closeFile.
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
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return failure("stat", path);
  // A folder has no size here (Linux gives one, and reading it then fails): refused alike.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failure("stat", path, ERROR_DIRECTORY);
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Status truncateFile(const std::string& path, uint64_t size) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure("open", path);
  // Sets the end directly, without moving a file position; a size beyond the present end makes the
  // file longer.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end)) {
    return failure("truncate", path);
  }
  return {};
}

Result<std::string> readFileRange(const std::string& path, uint64_t offset, size_t maxBytes) {
  UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure("open", path);
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(offset);
  // Seeking past the end succeeds; the first read then returns zero bytes and the result is empty.
  if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return failure("seek", path);
  std::string text(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    const size_t left = maxBytes - got;
    // ReadFile takes a 32-bit count, so a larger rest is read in pieces of at most 1 GiB.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(file.get(), text.data() + got, chunk, &n, nullptr)) return failure("read", path);
    if (n == 0) break;
    got += n;
  }
  // The text was made maxBytes long in advance; this cuts it to what was read, for instance 300 of
  // 1000 bytes near the end.
  text.resize(got);
  return text;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  WIN32_FIND_DATAW found{};
  // The search call already delivers the first entry, which is why the loop below handles an entry
  // before it asks for the next.
  HANDLE search = ::FindFirstFileW((widen(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return failure("list", path);
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found));
  // Read before FindClose can replace it. FindNextFileW returns false both at the end and on an
  // error, and only ERROR_NO_MORE_FILES means that the list is complete.
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return failure("list", path, code);
  return names;
}

}  // namespace korvane::platform
