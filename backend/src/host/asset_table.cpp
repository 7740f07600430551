#include "host/asset_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/failure.h"
#include "host/gzip.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

std::string canonical(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Splits at every "/", keeping empty parts.
std::vector<std::string> splitParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// dir joined with every part of name, cleaned as a platform path join cleans.
std::string filePath(const std::string& dir, std::string_view name) {
  fs::path p(dir);
  for (const std::string& part : splitParts(canonical(name))) p /= part;
  return p.lexically_normal().string();
}

// Go's filepath.Dir of a "/" path: "." when it has no directory part.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string pathError(const char* op, const std::string& path, int code) {
  return std::string(op) + " " + path + ": " + platform::errnoText(code);
}

// Like mkdir -p with mode 0755 for the directories it makes; existing ones stay as they are.
std::string makeDirectories(const std::string& path) {
  fs::path partial;
  for (const fs::path& part : fs::path(path)) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return pathError("mkdir", partial.string(), errno);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pathError("mkdir", path, errno);
  if (!S_ISDIR(st.st_mode)) return pathError("mkdir", path, ENOTDIR);
  return {};
}

}  // namespace

std::string quoteText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

AssetTable::AssetTable(std::span<const AssetSource> sources) {
  for (const AssetSource& source : sources) {
    const std::string path = source.path;
    // Bound to its stream; nothing is decompressed until it is called.
    AssetLoader loader = [source, path]() {
      AssetResult<asset> result;
      const std::string cause = gzipDecompress(
          std::string_view(reinterpret_cast<const char*>(source.gzip), source.gzipSize), result.value.bytes);
      if (!cause.empty()) {
        result.error = "Read " + quoteText(path) + ": " + cause;
        result.value.bytes.clear();
        return result;
      }
      result.value.info.name = path;
      result.value.info.size = source.size;
      return result;
    };
    bintree* node = &root_;
    for (const std::string& part : splitParts(path)) node = &node->Children[part];
    node->Func = loader;
    table_.emplace(path, std::move(loader));
  }
}

AssetResult<std::string> AssetTable::Asset(std::string_view name) const {
  AssetResult<std::string> result;
  const auto it = table_.find(canonical(name));
  if (it == table_.end()) {
    result.error = "Asset " + std::string(name) + " not found";
    return result;
  }
  AssetResult<asset> loaded = it->second();
  if (!loaded.ok()) {
    result.error = "Asset " + std::string(name) + " can't read by error: " + loaded.error;
    return result;
  }
  result.value = std::move(loaded.value.bytes);
  return result;
}

AssetResult<AssetFileInfo> AssetTable::AssetInfo(std::string_view name) const {
  AssetResult<AssetFileInfo> result;
  const auto it = table_.find(canonical(name));
  if (it == table_.end()) {
    result.error = "AssetInfo " + std::string(name) + " not found";
    return result;
  }
  AssetResult<asset> loaded = it->second();
  if (!loaded.ok()) {
    result.error = "AssetInfo " + std::string(name) + " can't read by error: " + loaded.error;
    return result;
  }
  result.value = loaded.value.info;
  return result;
}

AssetResult<std::vector<std::string>> AssetTable::AssetDir(std::string_view name) const {
  AssetResult<std::vector<std::string>> result;
  const std::string notFound = "Asset " + std::string(name) + " not found";
  const bintree* node = &root_;
  if (!name.empty()) {
    for (const std::string& part : splitParts(canonical(name))) {
      const auto child = node->Children.find(part);
      if (child == node->Children.end()) {
        result.error = notFound;
        return result;
      }
      node = &child->second;
    }
  }
  if (node->Func) {
    result.error = notFound;
    return result;
  }
  for (const auto& [childName, child] : node->Children) result.value.push_back(childName);
  return result;
}

std::string AssetTable::RestoreAsset(const std::string& dir, std::string_view name) const {
  const AssetResult<std::string> data = Asset(name);
  if (!data.ok()) return data.error;
  const AssetResult<AssetFileInfo> info = AssetInfo(name);
  if (!info.ok()) return info.error;

  // The parent of the canonical name, so that "\" works as a separator on every platform.
  const std::string parent = filePath(dir, parentOf(canonical(name)));
  if (std::string error = makeDirectories(parent); !error.empty()) return error;

  const std::string path = filePath(dir, name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.value.mode);
  if (fd < 0) return pathError("open", path, errno);
  size_t written = 0;
  while (written < data.value.size()) {
    const ssize_t n = ::write(fd, data.value.data() + written, data.value.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      return pathError("write", path, code);
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return pathError("close", path, errno);

  const timespec times[2] = {{info.value.modTime, 0}, {info.value.modTime, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return pathError("chtimes", path, errno);
  return {};
}

std::string AssetTable::RestoreAssets(const std::string& dir, std::string_view name) const {
  const AssetResult<std::vector<std::string>> children = AssetDir(name);
  if (!children.ok()) return RestoreAsset(dir, name);
  for (const std::string& child : children.value) {
    const std::string childName = name.empty() ? child : (fs::path(name) / child).lexically_normal().string();
    if (std::string error = RestoreAssets(dir, childName); !error.empty()) return error;
  }
  return {};
}

}  // namespace korvane
