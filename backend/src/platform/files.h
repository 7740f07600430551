#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace korvane::platform {

// Paths are UTF-8 text. Every file is read and written as bytes: no line-end translation and no
// end-of-file character, on every platform. Operations that can fail give the empty text on
// success, otherwise what failed (operation, path and the system's reason).

// Permission bits for new files and directories where the platform has them (before the umask).
using FileMode = unsigned;

// Creates path and any missing parents. True when path is a directory afterwards.
bool makeDirectories(const std::string& path, FileMode mode);

// Whether path names something, read without following a final link.
std::string pathStatus(const std::string& path);

std::string removeFile(const std::string& path);

// Replaces path with content atomically: a temporary file in the same folder is written, flushed
// to the disk and moved over path (replacing an existing file), so path always holds either the
// old or the new complete content.
std::string replaceFileAtomically(const std::string& path, std::string_view content, FileMode mode);

// The temporary file that replaceFileAtomically writes beside path.
std::string temporaryFileOf(const std::string& path);

// Removes the temporary file a crash during replaceFileAtomically may have left beside path. Only
// the single running instance may call it: another instance could be writing that file.
void removeStaleTemporary(const std::string& path);

// Reads the whole file into text.
std::string readWholeFile(const std::string& path, std::string& text);

// Creates or truncates path and writes content, readable and writable by the user alone (mode
// 0600; on Windows a protected access list granting only the current user).
std::string writeUserOnlyFile(const std::string& path, std::string_view content);

// The log: a handle opened for shared appending (another process may read and append at the same
// time), created when missing, never truncated, not inherited by child processes. -1 on failure;
// writes to it then fail silently.
int openLogFile(const std::string& path);
constexpr int kStandardErrorHandle = 2;
// Writes all of data to a handle from openLogFile or kStandardErrorHandle; failures are ignored.
void writeAll(int handle, std::string_view data);
void closeLogFile(int handle);
// The size of an open log file (0 when unknown), and the free bytes of its disk (absent when unknown).
uint64_t logFileSize(int handle);
std::optional<uint64_t> freeDiskBytes(int handle);

// Append-only record files (the journal). Failures name the step and the path.

// An open file; kNoFile when there is none.
using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Opens path for appending: created when missing (permission bits mode), never truncated, every
// write lands at the current end, other handles may read it meanwhile, not inherited by child
// processes.
Result<FileHandle> openForAppend(const std::string& path, FileMode mode);
// Writes record at the end with one system call and keeps nothing in the process: once it returns
// the bytes survive the end of the process (a power loss is another matter). A short write is
// completed by a further call; a failure may leave part of the record written.
Status appendRecord(FileHandle file, std::string_view record);
Result<uint64_t> sizeOfOpenFile(FileHandle file);
void closeFile(FileHandle file);

Result<uint64_t> sizeOfFile(const std::string& path);
// Cuts the file at size bytes.
Status truncateFile(const std::string& path, uint64_t size);
// Up to maxBytes from offset on; fewer at the end of the file.
Result<std::string> readFileRange(const std::string& path, uint64_t offset, size_t maxBytes);
// The names of a directory's entries, without "." and "..", in no particular order.
Result<std::vector<std::string>> listDirectory(const std::string& path);

}  // namespace korvane::platform
