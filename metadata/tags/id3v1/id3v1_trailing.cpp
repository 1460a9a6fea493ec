// The ID3v1 tag in the last 128 bytes of a file.

#include <algorithm>
#include <utility>

#include "metadata/tags/id3v1/id3v1.h"

namespace tw {

namespace {

constexpr std::size_t kTagSize = 128;

// "TAG" in the last 128 bytes, unless the file ends with an APEv2 footer:
// an APEv2 tag of 131 bytes with a header puts the "TAG" of its own
// "APETAGEX" there, and an ID3v1 tag always stands behind an APEv2 tag.
bool isTag(ByteView last) { return last.startsWith(0, "TAG") && !last.startsWith(kTagSize - 32, "APETAGEX"); }

}  // namespace

Result<std::optional<GenericTag>> readTrailingId3v1(const ByteSource& source) {
  if (source.size() < kTagSize) return std::nullopt;
  auto bytes = source.read(source.size() - kTagSize, kTagSize);
  if (!bytes) return std::unexpected(bytes.error());
  if (!isTag(ByteView(*bytes))) return std::nullopt;
  return parseId3v1(*bytes);
}

Status writeTrailingId3v1(EditPlan& file, const GenericTag& tag) {
  auto old = readTrailingId3v1(file);
  if (!old) return std::unexpected(old.error());
  const std::uint64_t at = *old ? file.size() - kTagSize : file.size();
  if (tag.empty()) {
    file.resize(at);
    return {};
  }
  // A tag that holds what the new one would, or reads as it would, keeps
  // its bytes (its padding, its text encoding, a 30-byte comment).
  if (*old && readsTheSame(**old, tag)) return {};
  Bytes rendered = renderId3v1(tag);
  if (*old && readsTheSame(**old, *parseId3v1(rendered))) return {};
  return file.replace(at, file.size() - at, std::move(rendered));
}

}  // namespace tw
