// The ID3v1 tag in the last 128 bytes of a file.

#include <algorithm>

#include "metadata/tags/id3v1/id3v1.h"

namespace tw {

namespace {

constexpr std::size_t kTagSize = 128;

bool endsWithTag(const Bytes& file) {
  return file.size() >= kTagSize && ByteView(file).startsWith(file.size() - kTagSize, "TAG");
}

}  // namespace

Result<std::optional<GenericTag>> readTrailingId3v1(Stream& source) {
  auto length = source.length();
  if (!length) return std::unexpected(length.error());
  if (*length < kTagSize) return std::nullopt;
  auto bytes = readAt(source, *length - kTagSize, kTagSize);
  if (!bytes) return std::unexpected(bytes.error());
  return parseId3v1(*bytes);
}

void writeTrailingId3v1(Bytes& file, const GenericTag& tag) {
  bool present = endsWithTag(file);
  if (tag.empty()) {
    if (present) file.resize(file.size() - kTagSize);
    return;
  }
  Bytes rendered = renderId3v1(tag);
  if (present) {
    std::copy(rendered.begin(), rendered.end(), file.end() - static_cast<std::ptrdiff_t>(kTagSize));
  } else {
    file.insert(file.end(), rendered.begin(), rendered.end());
  }
}

}  // namespace tw
