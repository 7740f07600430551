/*
 * Computes the MD5 digest in one OpenSSL call and returns its raw bytes, or a failed status.
 */
#include <openssl/evp.h>

#include <array>

#include "platform/digest.h"

namespace korvane::platform {

Result<std::string> md5Digest(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) {
    return Status::failure("md5", "the digest failed");
  }
  // length is 16 for MD5; the array has room for the longest digest, so the rest is cut off.
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

}  // namespace korvane::platform
