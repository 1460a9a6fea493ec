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
  return fail(errors::id3v2("Failed to decompress frame: " + detail));
}

}  // namespace

Result<Bytes> inflateFrame(ByteView compressed, std::optional<std::size_t> expectedSize, std::size_t limit) {
  InflateStream s;
  if (inflateInit(&s.z) != Z_OK) return decompressFailure(s.z, "could not start the decompressor");
  s.ready = true;
  s.z.next_in = const_cast<Bytef*>(compressed.data());
  s.z.avail_in = static_cast<uInt>(compressed.size());

  const std::size_t wanted = expectedSize ? std::min(*expectedSize, limit) : limit;
  Bytes out;
  for (;;) {
    // Grow in chunks; one spare byte past the limit tells "exactly at the
    // limit" from "more than the limit".
    const std::size_t room = (expectedSize && *expectedSize <= limit ? wanted : limit + 1) - out.size();
    if (room == 0) break;
    const std::size_t grow = std::min(room, kChunk);
    const std::size_t before = out.size();
    out.resize(before + grow);
    s.z.next_out = out.data() + before;
    s.z.avail_out = static_cast<uInt>(grow);
    const uInt inBefore = s.z.avail_in;
    int rc = inflate(&s.z, Z_NO_FLUSH);
    out.resize(before + (grow - s.z.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) return decompressFailure(s.z, "a preset dictionary is required");
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) return decompressFailure(s.z, "invalid compressed data");
    if (rc == Z_MEM_ERROR) return decompressFailure(s.z, "out of memory");
    const bool progressed = s.z.avail_in != inBefore || out.size() != before;
    if (!progressed || (rc == Z_BUF_ERROR && s.z.avail_in == 0 && s.z.avail_out != 0))
      return decompressFailure(s.z, "unexpected end of compressed data");
  }
  if (out.size() > limit) return fail(errors::kTooMuchData);
  return out;
}

}  // namespace tw
