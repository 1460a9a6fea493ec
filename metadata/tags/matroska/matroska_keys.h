#pragma once
// The property keys of the whole tag in Matroska: the SimpleTag name and the
// level (TargetTypeValue) each key is stored under, after the Matroska
// tagging specification.

#include <span>
#include <string>
#include <string_view>

#include "metadata/tag_model.h"

namespace tw {

struct MatroskaKeyRow {
  std::string_view key;
  /// "30/TITLE": the level, a slash, the SimpleTag name.
  std::string_view identifier;
};

/// Every row, in the order the key table lists them.
std::span<const MatroskaKeyRow> matroskaKeyRows();

/// The property key of an item of a Matroska tag: the row's key for its
/// identifier (or, for a generic key, the generic key's identifier); else
/// the SimpleTag name for a track-level or untargeted tag and the
/// identifier itself ("50/LABEL_CODE") for another level.
std::string matroskaPropertyKey(const TagItem& item);

/// Where a property key is stored: the row's identifier, a key that names
/// its level ("50/LABEL_CODE") as it stands, any other key at the track level.
std::string matroskaIdentifierOf(std::string_view propertyKey);

}  // namespace tw
