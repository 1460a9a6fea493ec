#pragma once
// A metadata patch applied to a primary tag: each named key's items are
// taken out and its new values put in as the format stores them; nothing
// else in the tag changes.

#include <string>
#include <vector>

#include "metadata/core/error.h"
#include "metadata/tag_model.h"
#include "src/util/metadata_record.h"

namespace tw {

/// Applies the patch to the tag. A key the format cannot store is left out;
/// a value too large for its field fails with the too-much-data error and
/// leaves the tag in part changed (the caller then saves nothing).
Status applyPatch(const MetadataPatch& patch, GenericTag& tag);

/// Takes out every item and kept entry whose property key is `key`.
void removeProperty(GenericTag& tag, std::string_view key);

/// The ID3v2 part: stores one key's values as new frames (after the key's
/// old ones were taken out).
Status addId3v2Property(GenericTag& tag, const std::string& key, const std::vector<std::string>& values);

/// Turns the ID3v2 items the writer would store one frame per item (text
/// lists, comments with their language and description, links) into the
/// frames they were read from, so a save keeps what it does not change.
void freezeId3v2Items(GenericTag& tag);

/// The values as one text, separated by NULs.
std::string joinedWithNuls(const std::vector<std::string>& values);

}  // namespace tw
