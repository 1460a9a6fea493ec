#include "metadata/tags/id3v2/id3v2_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace tw {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Ends the zlib stream on every path out of inflateFrame.
struct InflateStream {
  z_stream z{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
};

std::unexpected<Error> decompressFailure(const z_stream& z, std::string_view fallback) {
  std::string detail = z.msg ? std::string(z.msg) : std::string(fallback);
  return fail(ErrorKind::Damaged, errors::id3v2("Failed to decompress frame: " + detail));
}

}  // namespace

Result<Bytes> inflateFrame(ByteView compressed, std::optional<std::size_t> expectedSize, std::size_t limit) {
  InflateStream s;
  if (inflateInit(&s.z) != Z_OK) return decompressFailure(s.z, "could not start the decompressor");
  s.ready = true;
  s.z.next_in = const_cast<Bytef*>(compressed.data());
  s.z.avail_in = static_cast<uInt>(compressed.size());

  // The output stops at the announced size when that is within the limit;
  // otherwise one byte past the limit tells "exactly at the limit" from
  // "more than the limit".
  const std::size_t cap = expectedSize && *expectedSize <= limit ? *expectedSize : limit + 1;
  // Inflate into a scratch chunk and append what came out, so the result
  // holds what the frame really inflates to, not what its header claims.
  Bytes scratch(std::min(cap, kChunk));
  Bytes out;
  while (out.size() < cap) {
    const std::size_t grow = std::min(cap - out.size(), scratch.size());
    s.z.next_out = scratch.data();
    s.z.avail_out = static_cast<uInt>(grow);
    const uInt inBefore = s.z.avail_in;
    int rc = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t produced = grow - s.z.avail_out;
    out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(produced));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) return decompressFailure(s.z, "a preset dictionary is required");
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) return decompressFailure(s.z, "invalid compressed data");
    if (rc == Z_MEM_ERROR) return decompressFailure(s.z, "out of memory");
    const bool progressed = s.z.avail_in != inBefore || produced != 0;
    if (!progressed || (rc == Z_BUF_ERROR && s.z.avail_in == 0 && s.z.avail_out != 0))
      return decompressFailure(s.z, "unexpected end of compressed data");
  }
  if (out.size() > limit) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  out.shrink_to_fit();
  return out;
}

}  // namespace tw
