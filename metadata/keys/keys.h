#pragma once
// The one identifier table: generic key <-> each tag format's identifier.

#include <optional>
#include <string>
#include <string_view>

#include "metadata/tag_model.h"

namespace tw {

/// The identifier of the key in the format, or none (a dash in the table).
/// With allowOther, Key::Other yields its own identifier text.
std::optional<std::string> identifierFor(const ItemKey& key, TagFormat format, bool allowOther);

/// The key whose identifier (or reading alias) in the format matches, ignoring
/// ASCII case; the other key with the identifier as given when none matches.
/// An identifier shared by a number pair yields the total key.
ItemKey keyFor(TagFormat format, std::string_view identifier);

}  // namespace tw
