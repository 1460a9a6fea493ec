#pragma once
// The one identifier table: generic key <-> each tag format's identifier.

#include <optional>
#include <string>
#include <string_view>

#include "metadata/tag_model.h"

namespace tw {

/// What identifierFor gives for a key of Key::Other.
enum class OtherKeys {
  Refused,     // none: only the table's keys have an identifier
  OwnText,     // the identifier text the key carries
};

/// The identifier of the key in the format, or none (a dash in the table).
std::optional<std::string> identifierFor(const ItemKey& key, TagFormat format, OtherKeys other);

/// The key whose identifier (or reading alias) in the format matches, ignoring
/// ASCII case; the other key with the identifier as given when none matches.
/// An identifier shared by a number pair yields the total key.
ItemKey keyFor(TagFormat format, std::string_view identifier);

}  // namespace tw
