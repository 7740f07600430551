/*
 * Packs and unpacks whole gzip streams in memory through zlib. Compression makes one call into a
 * buffer sized beforehand and throws on failure; decompression loops over a fixed chunk, since the
 * output size is not known, and returns failures as a status.
 */
#include "host/gzip.h"

#include <zlib.h>

#include <array>
#include <stdexcept>

namespace korvane {

namespace {

// windowBits 15 + 16 asks zlib for the gzip wrapper instead of the zlib one.
constexpr int kGzipWindow = 15 + 16;

}  // namespace

std::string gzipCompress(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: deflateInit2 failed");
  }
  std::string out;
  // The bound must come after deflateInit2, as it depends on those settings; the single Z_FINISH
  // call below needs room for the whole stream.
  out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
  return out;
}

Result<std::string> gzipDecompress(std::string_view stream) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindow) != Z_OK) return Status::failure("gzip", "cannot start the decompressor");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  std::array<char, 64 * 1024> chunk{};
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused: 1,000 bytes of content leave 64,536 of 65,536, so
    // 1,000 are appended.
    out.append(chunk.data(), chunk.size() - z.avail_out);
    // No progress with input left over means the stream is cut short.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      return Status::failure("gzip", "unexpected EOF");
    }
  }
  // The outcome is kept until after inflateEnd, so that z.msg is read while the stream state still
  // exists.
  Status status;
  if (rc != Z_STREAM_END) {
    status = Status::failure("gzip", z.msg != nullptr ? z.msg : "invalid stream");
  } else if (z.avail_in != 0) {
    // Anything after the one stream is not part of an asset.
    status = Status::failure("gzip", "trailing data after the stream");
  }
  inflateEnd(&z);
  if (!status.ok()) return status;
  return out;
}

}  // namespace korvane
