#pragma once
// The Edited Master Information chunk of a DSDIFF file ("DIIN"): local chunks
// of their own, each a four-character ID, a 64-bit big-endian size and its
// data padded to an even length. "DITI" holds the title and "DIAR" the
// artist, each a 32-bit count and that many characters; "EMID" (the edited
// master's ID) and "MARK" (markers) are kept as they stand.

#include <cstdint>
#include <optional>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// Where a DIIN chunk's data lies in the file, already checked against the
/// FRM8 form.
struct DiinData {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

/// The title and artist of DIIN data as a DiinChunk tag: a TrackTitle item
/// per "DITI", a TrackArtist item per "DIAR", in chunk order (the text up to
/// a zero byte, as UTF-8 when it is, else as Latin-1); none when the data
/// holds neither. A local chunk running past the DIIN data, a count past its
/// chunk or more than kMaxDiinChunks chunks fail with the invalid-size text,
/// a text over 16 MiB with the too-much-data text.
Result<std::optional<GenericTag>> readDiin(const ByteSource& source, DiinData data);

/// DIIN data holding the first title and the first artist of `tag`: the
/// other local chunks of `old` as they stand, then "DIAR" and "DITI" (texts
/// in UTF-8; an empty text gives no chunk). Empty when nothing is left.
Result<Bytes> renderDiin(const ByteSource& source, std::optional<DiinData> old, const GenericTag& tag);

/// A bound on the local chunks of one DIIN chunk (a marker per track and
/// index of an edited master comes to a few hundred).
inline constexpr std::size_t kMaxDiinChunks = 4096;

}  // namespace tw
