#pragma once
// Applying a record to the primary tag as a patch.

#include "metadata/tag_model.h"
#include "src/util/api_record.h"

namespace tw {

/// Each present field replaces the items of its keys (removal first, then
/// insertItem, which the tag's format may refuse); absent fields and empty
/// artist lists leave the tag alone. Never fails.
void applyRecord(const ApiAudioTags& record, GenericTag& tag);

}  // namespace tw
