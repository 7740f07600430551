// Any text that decodes comes back from the encoder as JSON that decodes to the same value.
#include <cstdint>

#include "fuzz/checks.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<boost::json::value> decoded = decodeJson(text);
  if (!decoded.ok()) {
    FUZZ_CHECK(decoded.status().text().starts_with("json: "), "a refusal says why");
    return 0;
  }
  const std::string written = encodeJson(decoded.value());
  fuzz::checkWrittenJson(written, "encoded value");
  Result<boost::json::value> again = decodeJson(written);
  FUZZ_CHECK(again.ok(), "the written value decodes");
  // Bytes that are not UTF-8 are written as U+FFFD; everything else reads back as it was.
  if (fuzz::isValidUtf8(text)) FUZZ_CHECK(again.value() == decoded.value(), "same value after the round trip");
  releaseJson(std::move(again).value());
  releaseJson(std::move(decoded).value());
  return 0;
}
