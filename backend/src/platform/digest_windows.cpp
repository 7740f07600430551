/*
 * Computes an MD5 digest through the Windows CNG calls: open the algorithm, create a hash, feed it
 * the bytes, finish. A failed step skips the later ones, and the single clean-up path then
 * releases what was opened before the failure is reported.
 */
#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/digest.h"

namespace korvane::platform {

namespace {

Status bcryptFailure(const char* step, NTSTATUS status) {
  char code[24];
  // The longest text, such as "status 0xc0000008", is 17 characters and fits with its end mark.
  std::snprintf(code, sizeof code, "status 0x%08lx", static_cast<unsigned long>(status));
  return Status::failure(std::string("md5 ") + step, code);
}

}  // namespace

Result<std::string> md5Digest(std::string_view bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0);
  if (status < 0) return bcryptFailure("open", status);
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::array<unsigned char, 16> digest{};
  status = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  // step follows the latest call made, so the failure below names the one that set status.
  const char* step = "create";
  // BCryptHashData takes at most 4 GiB a call.
  while (status >= 0 && !bytes.empty()) {
    // 2.5 GiB goes in as 1, 1 and 0.5 GiB; empty input skips the loop and still gets a digest.
    const ULONG chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    status = ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
    step = "hash";
    bytes.remove_prefix(chunk);
  }
  if (status >= 0) {
    status = ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    step = "finish";
  }
  // The hash goes before its algorithm provider; it is null when creating it failed.
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status < 0) return bcryptFailure(step, status);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace korvane::platform
