#pragma once
// A primary tag seen as properties: each item and kept entry under its
// property key, as TagLib's property map names them. The same classification
// serves reading and the removal of a key's items on a write.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/tag_model.h"
#include "src/util/metadata_record.h"

namespace tw {

/// One item or kept entry as a property: its key and its values.
struct ItemProperty {
  std::string key;
  std::vector<std::string> values;
};

/// Every property of the tag, values in tag order.
PropertyValues propertiesOfTag(const GenericTag& tag);

/// The pictures of the tag in tag order; without their bytes when
/// `withData` is false.
std::vector<MetadataPicture> picturesOfTag(const GenericTag& tag, bool withData);

/// The property of one item of a Vorbis comment, APEv2 or MP4 tag; none for
/// an item that is no property (binary data, the vendor string, the halves
/// of a number pair, which `pairKeyOf` names).
std::optional<ItemProperty> itemProperty(TagFormat format, const TagItem& item);
/// The property of one kept entry (an MP4 integer atom, an ID3v2 TXXX, WXXX
/// or UFID frame the conversion kept), or none.
std::optional<ItemProperty> keptProperty(TagFormat format, const KeptEntry& kept);
/// The property key both halves of a number pair read as in the format
/// (TRACKNUMBER "n/t" in ID3v2, APEv2 and MP4), or none where each half is a
/// property of its own (Vorbis comments) or the key is no pair half.
std::optional<std::string> pairKeyOf(TagFormat format, Key key);

/// The ID3v2 property of an item (not a pair half, not an involved-people list).
std::optional<ItemProperty> id3v2ItemProperty(const TagItem& item);
/// The ID3v2 property of a kept frame.
std::optional<ItemProperty> id3v2KeptProperty(const KeptEntry& kept);
/// The role/name pairs of the tag's TIPL or TMCL items, in order.
std::vector<std::pair<std::string, std::string>> id3v2PeoplePairs(const GenericTag& tag, std::string_view frameId);
/// The property key of a TIPL role ("ARRANGER" for "ARRANGER", "DJMIXER" for
/// "DJ-MIX"), or none for a role TagLib does not name.
std::optional<std::string> involvedRoleKey(std::string_view role);

}  // namespace tw
