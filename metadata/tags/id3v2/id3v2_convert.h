#pragma once
// The two conversions between ID3v2.4 frames and the GenericTag.

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "metadata/tag_model.h"
#include "metadata/tags/id3v2/id3v2_frames.h"

namespace tw {

/// Frames read from a tag turned into items, pictures and kept entries.
GenericTag genericFromId3v2Frames(std::vector<Id3v2Frame> frames);

/// A frame to write: its body is `head` followed by `tail` (a view into the
/// tag, so picture data and kept frames are not copied twice).
struct Id3v2OutFrame {
  std::string id;
  std::uint8_t flags = 0;
  Bytes head;
  ByteSpan tail;
  std::uint64_t bodySize() const { return head.size() + tail.size(); }
};

/// The frames of a version 2.4 tag built from a GenericTag: item frames in
/// item order ("TRCK" and "TPOS" where the first item of their pair stood),
/// then one "APIC" per picture, then the kept entries. Items that give no
/// frame are left out. The frames view into `tag`, which must outlive them.
std::vector<Id3v2OutFrame> id3v2FramesFromGeneric(const GenericTag& tag);

}  // namespace tw
