/*
 * Decides at start whether the console files on disk belong to the embedded ones and writes them
 * anew when they do not. checkConsoleFiles drives the rest: it hashes the embedded tree into a
 * sorted map, compares that map with the stored checksum file, and on a difference replaces the
 * resources directory and stores the map. Only the checksum file is compared; the other files on
 * disk are not hashed.
 */
#include "host/console_files.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "common/paths.h"
#include "common/text.h"
#include "platform/digest.h"
#include "platform/files.h"

namespace korvane {

namespace {

constexpr const char* kResources = "resources";
constexpr const char* kChecksumFile = "checksums.json";
constexpr platform::FileMode kChecksumFileMode = 0666;

// Depth first. A name AssetDir gives no listing for is read as a file, so a name unknown to both
// ends the walk with Asset's error. Sums gathered before a failure stay in the map.
Status walk(const AssetTable& table, const std::string& name, Checksums& sums) {
  const Result<std::vector<std::string>> children = table.AssetDir(name);
  if (!children.ok()) {
    // Not a directory of the tree: a file.
    const Result<std::string> bytes = table.Asset(name);
    if (!bytes.ok()) return bytes.status();
    Result<std::string> sum = md5Base64(bytes.value());
    if (!sum.ok()) return sum.status();
    sums[name] = std::move(sum).value();
    return {};
  }
  for (const std::string& child : children.value()) {
    if (Status walked = walk(table, name + kPathSeparator + child, sums); !walked.ok()) return walked;
  }
  return {};
}

// A JSON string as the checksum file has always had it: the HTML characters and the two line
// separators escaped too, so that the file's bytes do not depend on who wrote it.
void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      appendHexByte(out, c);
    } else if (text.compare(i, 3, "\xe2\x80\xa8") == 0 || text.compare(i, 3, "\xe2\x80\xa9") == 0) {
      // The two separators differ in their third byte alone; the loop's own step passes the last
      // of the three.
      out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

// The 16 digest bytes give 24 characters, the last two of them padding.
Result<std::string> md5Base64(std::string_view bytes) {
  const Result<std::string> digest = platform::md5Digest(bytes);
  if (!digest.ok()) return digest.status();
  return base64(digest.value());
}

Result<Checksums> computeChecksums(const AssetTable& table) {
  Checksums sums;
  if (Status walked = walk(table, kResources, sums); !walked.ok()) return walked;
  return sums;
}

std::string encodeChecksums(const Checksums& sums) {
  std::string out = "{";
  for (const auto& [key, sum] : sums) {
    // Only the opening brace is there before the first entry, so that one gets no comma.
    if (out.size() > 1) out += ',';
    appendJsonString(out, key);
    out += ':';
    appendJsonString(out, sum);
  }
  return out + "}\n";
}

// A missing directory or checksum file asks for a restore, but one that cannot be read or parsed
// is an error, and the caller then restores nothing.
Result<bool> needsRestore(const std::string& dataDir, const Checksums& computed) {
  const std::string resources = joinPath(dataDir, kResources);
  const std::string checksumFile = joinPath(resources, kChecksumFile);
  for (const std::string& path : {resources, checksumFile}) {
    const Result<bool> present = platform::pathExists(path);
    if (!present.ok()) return present.status();
    if (!present.value()) return true;
  }

  const Result<std::string> text = platform::readWholeFile(checksumFile);
  if (!text.ok()) return text.status();
  boost::system::error_code ec;
  const boost::json::value stored = boost::json::parse(text.value(), ec);
  const std::string step = "checksum file " + checksumFile;
  if (ec) return Status::failure(step, ec.message());
  const boost::json::object* object = stored.if_object();
  if (object == nullptr) return Status::failure(step, "not a JSON object");
  // Checked for every member first, so that as_string below meets only strings.
  for (const auto& member : *object) {
    if (!member.value().is_string()) {
      return Status::failure(step, "the value of " + quoteText(member.key()) + " is not a text");
    }
  }

  // The loop below looks up computed keys only; without this, a stored file with one extra key
  // would pass as equal.
  if (object->size() != computed.size()) return true;
  for (const auto& [key, sum] : computed) {
    const boost::json::value* storedSum = object->if_contains(key);
    if (storedSum == nullptr || storedSum->as_string() != sum) return true;
  }
  return false;
}

Status restoreConsoleFiles(const AssetTable& table, const std::string& dataDir, const Checksums& computed) {
  const std::string resources = joinPath(dataDir, kResources);
  if (Status removed = platform::removeTree(resources); !removed.ok()) return removed;
  if (Status restored = table.RestoreAssets(dataDir, kResources); !restored.ok()) return restored;
  // Written last: the removal took the old checksum file along, so a restore that stops halfway
  // leaves none and the next check restores again.
  return platform::writeFile(joinPath(resources, kChecksumFile), encodeChecksums(computed), kChecksumFileMode);
}

Result<bool> checkConsoleFiles(const AssetTable& table, const std::string& dataDir) {
  const Result<Checksums> computed = computeChecksums(table);
  if (!computed.ok()) return computed.status();
  const Result<bool> restore = needsRestore(dataDir, computed.value());
  if (!restore.ok() || !restore.value()) return restore;
  if (Status restored = restoreConsoleFiles(table, dataDir, computed.value()); !restored.ok()) return restored;
  return true;
}

}  // namespace korvane
