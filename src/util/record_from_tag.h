#pragma once
// Reading the record from the primary tag of a file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metadata/tag_model.h"
#include "src/util/api_record.h"

namespace tw {

/// The record of the tag of the file type's primary format; the empty record
/// (every field absent, the two lists included) when the set has none.
ApiAudioTags recordFromTagSet(const TagSet& set);
/// The same, taking the cover's bytes out of the set instead of copying them.
ApiAudioTags recordFromTagSet(TagSet&& set);

/// The record built from one tag. `artists` and `albumArtists` are always
/// present, possibly empty.
ApiAudioTags recordFromTag(const GenericTag& tag);

/// The text of the first item of the key, exactly as stored; none when there
/// is no such item or its value is not Text (later items are not consulted).
std::optional<std::string> readFirstText(const GenericTag& tag, const ItemKey& key);

/// Every item of the key, in tag order, split at commas and trimmed; an item
/// that is not Text counts as the empty text. Empty pieces are kept.
std::vector<std::string> readTextList(const GenericTag& tag, const ItemKey& key);

/// Every Text item of the key, in tag order, trimmed but not split (each
/// holds one display name, commas included); empty names are left out.
std::vector<std::string> readDisplayNames(const GenericTag& tag, const ItemKey& key);

/// The track artists items as a comma list when the tag has any (of any
/// kind); otherwise the display names of the track artist items.
std::vector<std::string> readArtists(const GenericTag& tag);

/// The first item of the key read as a whole unsigned 32-bit decimal number.
std::optional<std::uint32_t> readNumber(const GenericTag& tag, const ItemKey& key);

/// Four ASCII digits after leading white space, from the first year item when
/// it is Text, otherwise from the first recording date item.
std::optional<std::uint32_t> readYear(const GenericTag& tag);

}  // namespace tw
