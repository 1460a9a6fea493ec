#pragma once
// Where the tags of an MPEG, ADTS or APE-family file sit, found the plain way a fuzz
// check can trust: from the signatures and size fields alone, the way type
// detection reads them, without the component's readers.

#include <cstdint>
#include <optional>
#include <utility>

#include "common/bytes.h"

namespace tw::fuzz {

/// The end of a leading "ID3" block as type detection takes it: the size
/// bytes masked to seven bits each, a footer not counted.
std::optional<std::uint64_t> leadingBlockEnd(ByteSpan in);

/// Whether the last 128 bytes start with "TAG".
bool endsWithId3v1(ByteSpan in);

/// [start, end) of the APEv2 tag at the end as the APEv2 locator takes it:
/// its footer just before a Lyrics3 v2 block and an ID3v1 tag (or ending the
/// file), not flagged as a header, its size at least 32 and within the file,
/// its header counted only where "APETAGEX" stands; none when the tag would
/// reach back into the leading ID3v2 tag (its footer counted) or into the
/// stream's first 3 bytes, which the locator refuses.
std::optional<std::pair<std::uint64_t, std::uint64_t>> apeExtent(ByteSpan in);

/// [start, end) of an APEv2 tag whose header directly follows the leading
/// "ID3" block (the one place an APEv2 tag may stand in front of the audio).
std::optional<std::pair<std::uint64_t, std::uint64_t>> apeAfterLeadingBlock(ByteSpan in);

/// Where the trailing tags begin: the APEv2 start, else the ID3v1 start,
/// else the end of the file.
std::uint64_t trailingTagsStart(ByteSpan in);

/// Whether "ID3" or "APETAGEX" occur outside the tags above (the leading
/// block, the APEv2 tags, the ID3v1 tag): a tag inside the audio, or tags
/// stacked one behind the other, which come to light when a save removes or
/// rewrites the outer one. Meaningful for the types whose tags stand at the
/// edges of the stream (MPEG, ADTS, Monkey's Audio, Musepack, WavPack).
bool hasStraySignatures(ByteSpan in);

/// The first frame sync (0xFF, then 0xE0 or more) type detection finds: in
/// the 1024 bytes after the leading block, or from the start without one.
std::optional<std::uint64_t> firstFrameSync(ByteSpan in);

}  // namespace tw::fuzz
