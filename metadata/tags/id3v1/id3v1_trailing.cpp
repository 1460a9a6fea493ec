// The ID3v1 tag in the last 128 bytes of a file.

#include <algorithm>

#include "metadata/tags/id3v1/id3v1.h"

namespace tw {

namespace {

constexpr std::size_t kTagSize = 128;

// "TAG" in the last 128 bytes, unless the file ends with an APEv2 footer:
// an APEv2 tag of 131 bytes with a header puts the "TAG" of its own
// "APETAGEX" there, and an ID3v1 tag always stands behind an APEv2 tag.
bool isTag(ByteView last) { return last.startsWith(0, "TAG") && !last.startsWith(kTagSize - 32, "APETAGEX"); }

Result<bool> endsWithTag(const ByteSource& file) {
  if (file.size() < kTagSize) return false;
  auto last = file.read(file.size() - kTagSize, kTagSize);
  if (!last) return std::unexpected(last.error());
  return isTag(ByteView(*last));
}

}  // namespace

Result<std::optional<GenericTag>> readTrailingId3v1(const ByteSource& source) {
  if (source.size() < kTagSize) return std::nullopt;
  auto bytes = source.read(source.size() - kTagSize, kTagSize);
  if (!bytes) return std::unexpected(bytes.error());
  if (!isTag(ByteView(*bytes))) return std::nullopt;
  return parseId3v1(*bytes);
}

Status writeTrailingId3v1(EditPlan& file, const GenericTag& tag) {
  auto present = endsWithTag(file);
  if (!present) return std::unexpected(present.error());
  const std::uint64_t at = *present ? file.size() - kTagSize : file.size();
  if (tag.empty()) {
    file.resize(at);
    return {};
  }
  // The same 128 bytes written back change nothing in the plan.
  return file.replace(at, file.size() - at, renderId3v1(tag));
}

}  // namespace tw
