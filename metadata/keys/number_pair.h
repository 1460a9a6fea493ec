#pragma once
// Number and total of a track or disc position stored as one text, as in the
// ID3v2 "TRCK"/"TPOS" frames and the APEv2 "Track"/"Disc" items.

#include <optional>
#include <string>

#include "metadata/tag_model.h"

namespace tw {

/// The stored text from the first Text item of each key: "n", "n/t", "0/t"
/// when only the total is there, none when neither is. Texts are copied as
/// they stand; an item whose value is not Text counts as absent.
std::optional<std::string> numberPair(const GenericTag& tag, Key number, Key total);

}  // namespace tw
