#include "host/console_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/json/parse.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/failure.h"
#include "common/paths.h"
#include "core/json.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kResources = "resources";
constexpr const char* kChecksumFile = "checksums.json";

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

std::string walk(const AssetTable& table, const std::string& name, Checksums& sums) {
  const AssetResult<std::vector<std::string>> children = table.AssetDir(name);
  if (!children.ok()) {
    // Not a directory of the tree: a file.
    const AssetResult<std::string> bytes = table.Asset(name);
    if (!bytes.ok()) return bytes.error;
    sums[name] = md5Base64(bytes.value);
    return {};
  }
  for (const std::string& child : children.value) {
    if (std::string error = walk(table, name + kSeparator + child, sums); !error.empty()) return error;
  }
  return {};
}

// Whether path exists; an error for anything but its absence.
AssetResult<bool> exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {true, {}};
  if (errno == ENOENT) return {false, {}};
  return {false, "stat " + path + ": " + platform::errnoText(errno)};
}

}  // namespace

std::string md5Base64(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  const int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  return {reinterpret_cast<const char*>(text.data()), static_cast<size_t>(n)};
}

AssetResult<Checksums> computeChecksums(const AssetTable& table) {
  AssetResult<Checksums> result;
  result.error = walk(table, kResources, result.value);
  return result;
}

std::string encodeChecksums(const Checksums& sums) {
  boost::json::object object;
  for (const auto& [key, sum] : sums) object[key] = sum;
  return encodeJson(object) + "\n";
}

AssetResult<bool> needsRestore(const std::string& dataDir, const Checksums& computed) {
  const std::string resources = joinPath(dataDir, kResources);
  const std::string checksumFile = joinPath(resources, kChecksumFile);
  for (const std::string& path : {resources, checksumFile}) {
    const AssetResult<bool> present = exists(path);
    if (!present.ok()) return present;
    if (!present.value) return {true, {}};
  }

  std::ifstream in(checksumFile, std::ios::binary);
  if (!in) return {false, "open " + checksumFile + ": " + platform::errnoText(errno)};
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  const boost::json::value stored = boost::json::parse(text.str(), ec);
  if (ec) return {false, "checksum file " + checksumFile + ": " + ec.message()};
  const boost::json::object* object = stored.if_object();
  if (object == nullptr) return {false, "checksum file " + checksumFile + ": not a JSON object"};
  for (const auto& member : *object) {
    if (!member.value().is_string()) {
      return {false, "checksum file " + checksumFile + ": the value of " + quoteText(member.key()) +
                         " is not a text"};
    }
  }

  if (object->size() != computed.size()) return {true, {}};
  for (const auto& [key, sum] : computed) {
    const boost::json::value* storedSum = object->if_contains(key);
    if (storedSum == nullptr || storedSum->as_string() != sum) return {true, {}};
  }
  return {false, {}};
}

std::string restoreConsoleFiles(const AssetTable& table, const std::string& dataDir,
                                const Checksums& computed) {
  const std::string resources = joinPath(dataDir, kResources);
  std::error_code ec;
  fs::remove_all(resources, ec);
  if (ec) return "remove " + resources + ": " + ec.message();
  if (std::string error = table.RestoreAssets(dataDir, kResources); !error.empty()) return error;

  const std::string checksumFile = joinPath(resources, kChecksumFile);
  const std::string text = encodeChecksums(computed);
  const int fd = ::open(checksumFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "open " + checksumFile + ": " + platform::errnoText(errno);
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int writeErrno = errno;
  if (::close(fd) != 0 && n >= 0) return "close " + checksumFile + ": " + platform::errnoText(errno);
  if (n < 0) return "write " + checksumFile + ": " + platform::errnoText(writeErrno);
  if (static_cast<size_t>(n) != text.size()) return "write " + checksumFile + ": short write";
  return {};
}

ConsoleFilesResult checkConsoleFiles(const AssetTable& table, const std::string& dataDir) {
  ConsoleFilesResult result;
  const AssetResult<Checksums> computed = computeChecksums(table);
  if (!computed.ok()) {
    result.error = computed.error;
    return result;
  }
  const AssetResult<bool> restore = needsRestore(dataDir, computed.value);
  if (!restore.ok()) {
    result.error = restore.error;
    return result;
  }
  if (!restore.value) return result;
  result.error = restoreConsoleFiles(table, dataDir, computed.value);
  result.restored = result.error.empty();
  return result;
}

}  // namespace korvane
