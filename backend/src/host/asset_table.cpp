/*
 * Keeps the embedded files in two forms filled together by the constructor: a map from full path
 * to loader for reading, and a tree of path parts for listing. A read looks up the name with "\"
 * turned to "/" and calls the loader, which decompresses. Restoring walks the tree through
 * AssetDir and treats a name it rejects as a file, so AssetDir has to fail for files.
 */
#include "host/asset_table.h"

#include <algorithm>

#include "common/paths.h"
#include "common/text.h"
#include "host/gzip.h"
#include "platform/files.h"

namespace korvane {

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
    // At the last part slash is npos, and the huge count that results is cut to the end of the
    // string. An empty path yields one empty part.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// dir joined with every part of name by the platform's path join, which also drops empty and "."
// parts.
std::string filePath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  for (const std::string& part : splitParts(canonical(name))) path = joinPath(path, part);
  return path;
}

// Go's filepath.Dir of a "/" path: "." when it has no directory part.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The "." is dropped again by filePath, so an asset without a directory part lands in dir
  // itself.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr platform::FileMode kDirectoryMode = 0755;

}  // namespace

std::string quoteText(std::string_view text) {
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
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole; a control byte such as
        // 0x01 becomes \x01.
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          appendHexByte(out, u);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

AssetTable::AssetTable(std::span<const AssetSource> sources) {
  for (const AssetSource& source : sources) {
    // The loader copies the AssetSource, that is its pointers and not the compressed bytes, so
    // those arrays must outlive the table.
    const std::string path = source.path;
    // Bound to its stream; nothing is decompressed until it is called.
    AssetLoader loader = [source, path]() -> Result<asset> {
      Result<std::string> bytes =
          gzipDecompress(std::string_view(reinterpret_cast<const char*>(source.gzip), source.gzipSize));
      if (!bytes.ok()) return Status::failure("Read " + quoteText(path), bytes.status().reason());
      return asset{std::move(bytes).value(), AssetFileInfo{path, source.size}};
    };
    bintree* node = &root_;
    // Creates each missing level on the way: "resources/app/index.html" makes three nodes, and
    // only the last gets a Func. Map nodes do not move, so the pointer stays valid.
    for (const std::string& part : splitParts(path)) node = &node->Children[part];
    // Copied here, before the next line moves the loader away.
    node->Func = loader;
    table_.emplace(path, std::move(loader));
  }
}

Result<std::string> AssetTable::Asset(std::string_view name) const {
  const auto it = table_.find(canonical(name));
  if (it == table_.end()) return Status::failure("Asset " + std::string(name), "not found");
  Result<asset> loaded = it->second();
  if (!loaded.ok()) {
    return Status::failure("Asset " + std::string(name) + " can't read by error", loaded.status().text());
  }
  return std::move(loaded.value().bytes);
}

Result<AssetFileInfo> AssetTable::AssetInfo(std::string_view name) const {
  const auto it = table_.find(canonical(name));
  if (it == table_.end()) return Status::failure("AssetInfo " + std::string(name), "not found");
  // The whole file is decompressed even for its info, so content that cannot be read fails here as
  // well.
  Result<asset> loaded = it->second();
  if (!loaded.ok()) {
    return Status::failure("AssetInfo " + std::string(name) + " can't read by error", loaded.status().text());
  }
  return loaded.value().info;
}

Result<std::vector<std::string>> AssetTable::AssetDir(std::string_view name) const {
  const Status notFound = Status::failure("Asset " + std::string(name), "not found");
  const bintree* node = &root_;
  // An empty name means the root; splitting it would give one empty part and look for a child of
  // that name.
  if (!name.empty()) {
    for (const std::string& part : splitParts(canonical(name))) {
      const auto child = node->Children.find(part);
      if (child == node->Children.end()) return notFound;
      node = &child->second;
    }
  }
  if (node->Func) return notFound;
  std::vector<std::string> names;
  // The map's order makes the names come out sorted.
  for (const auto& [childName, child] : node->Children) names.push_back(childName);
  return names;
}

Status AssetTable::RestoreAsset(const std::string& dir, std::string_view name) const {
  const Result<std::string> data = Asset(name);
  if (!data.ok()) return data.status();
  const Result<AssetFileInfo> info = AssetInfo(name);
  if (!info.ok()) return info.status();

  // The parent of the canonical name, so that "\" works as a separator on every platform.
  const std::string parent = filePath(dir, parentOf(canonical(name)));
  if (Status made = platform::makeDirectories(parent, kDirectoryMode); !made.ok()) return made;
  const std::string path = filePath(dir, name);
  if (Status written = platform::writeFile(path, data.value(), info.value().mode); !written.ok()) return written;
  // Comes last, because writing the file sets its modification time anew.
  return platform::setFileTimes(path, info.value().modTime);
}

Status AssetTable::RestoreAssets(const std::string& dir, std::string_view name) const {
  const Result<std::vector<std::string>> children = AssetDir(name);
  // A name that is neither directory nor file also comes here and fails in RestoreAsset as not
  // found.
  if (!children.ok()) return RestoreAsset(dir, name);
  for (const std::string& child : children.value()) {
    // The separator may be "\"; the lookups turn it back into "/". The first failure ends the walk
    // and leaves the files already written in place.
    const std::string childName = name.empty() ? child : std::string(name) + kPathSeparator + child;
    if (Status restored = RestoreAssets(dir, childName); !restored.ok()) return restored;
  }
  return {};
}

}  // namespace korvane
