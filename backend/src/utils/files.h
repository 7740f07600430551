#pragma once

#include <sys/types.h>
#include <string>

namespace korvane {

// Creates path and any missing parents with the given permission bits (before the umask).
bool makeDirectories(const std::string& path, mode_t mode);

// Replaces path with content atomically: a temporary file in the same folder is written, flushed
// and renamed over it, so path always holds either the old or the new complete content.
// Gives the empty text on success, otherwise what failed.
[[nodiscard]] std::string replaceFileAtomically(const std::string& path, const std::string& content, mode_t mode);

// The temporary file that replaceFileAtomically writes beside path.
std::string temporaryFileOf(const std::string& path);

// Removes the temporary file a crash during replaceFileAtomically may have left beside path. Only
// the single running instance may call it: another instance could be writing that file.
void removeStaleTemporary(const std::string& path);

// Reads the whole file into text. Gives the empty text on success, otherwise what failed.
[[nodiscard]] std::string readWholeFile(const std::string& path, std::string& text);

}  // namespace korvane
