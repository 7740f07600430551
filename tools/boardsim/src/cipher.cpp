/*
 * Encrypts and decrypts byte strings with AES-CBC through OpenSSL. Both directions derive the key
 * from the base key and the project identifier, then share one EVP routine that differs only in a
 * flag, so the two ends must agree on base key, IV and identifier. Base key and IV arrive as hex
 * text from the environment or the build.
 */
#include "cipher.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace boardsim {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* cipherFor(std::size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: throw std::invalid_argument("no AES key of " + std::to_string(keySize) + " bytes");
  }
}

// One EVP pass; nothing when OpenSSL refuses (for decryption: bad padding).
std::optional<Bytes> run(bool encrypting, const Bytes& key, const Block& iv, ByteView input) {
  // The unique_ptr frees the context on every way out, the throws and the refused pass included.
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw std::bad_alloc();
  if (EVP_CipherInit_ex(ctx.get(), cipherFor(key.size()), nullptr, key.data(), iv.data(),
                        encrypting ? 1 : 0) != 1) {
    throw std::runtime_error("EVP_CipherInit_ex failed");
  }
  // Padding adds 1 to 16 bytes when encrypting, so one spare block is enough: 16 bytes of input
  // give 32, and so do 20.
  Bytes out(input.size() + iv.size());
  int written = 0;
  int last = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

Block setting(const char* name, const char* compiledIn) {
  const char* fromEnvironment = std::getenv(name);
  return parseBlock(name, fromEnvironment != nullptr ? fromEnvironment : compiledIn);
}

}  // namespace

Block parseBlock(std::string_view name, std::string_view value) {
  Bytes bytes;
  try {
    bytes = fromHex(value);
  } catch (const std::invalid_argument&) {
  }
  // A bad digit leaves bytes empty and ends here too, so each failure gives the same message. The
  // text length is checked as well because fromHex skips spaces.
  if (bytes.size() != 16 || value.size() != 32) {
    throw std::invalid_argument(std::string(name) + "=\"" + std::string(value) +
                                "\": must be exactly 32 hexadecimal digits (16 bytes)");
  }
  Block block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

CipherSettings settingsFromEnvironment() {
  return {setting("KORVANE_AES_KEY", BOARDSIM_AES_KEY), setting("KORVANE_AES_IV", BOARDSIM_AES_IV)};
}

Bytes projectKey(const Block& baseKey, std::string_view projectId) {
  Bytes key(baseKey.begin(), baseKey.end());
  // Ten characters replace bytes 0 to 9 and leave 10 to 15 of the base key; 24 characters grow the
  // key to 24 bytes, which selects AES-192.
  if (projectId.size() > key.size()) key.resize(projectId.size());
  std::copy(projectId.begin(), projectId.end(), key.begin());
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    throw std::invalid_argument("project identifier \"" + std::string(projectId) + "\" has " +
                                std::to_string(projectId.size()) +
                                " characters; above 16 only 24 or 32 make an AES key");
  }
  return key;
}

Bytes encrypt(const CipherSettings& settings, std::string_view projectId, ByteView plain) {
  return *run(true, projectKey(settings.baseKey, projectId), settings.iv, plain);
}

std::optional<Bytes> decrypt(const CipherSettings& settings, std::string_view projectId, ByteView cipher) {
  if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
  return run(false, projectKey(settings.baseKey, projectId), settings.iv, cipher);
}

}  // namespace boardsim
