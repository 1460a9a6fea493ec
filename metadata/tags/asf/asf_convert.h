#pragma once
// ASF attributes <-> the generic tag. The Content Description's title, author
// and description are the track title, artist and comment, its copyright and
// rating items of their own names; every other attribute is an item of the
// key its name maps to, or of its own name. "WM/Picture" attributes are the
// pictures. A value that is not a string keeps its type in the item's
// description ("asf:dword", ...) and reads as decimal text; a byte array
// reads as bytes.

#include <span>
#include <vector>

#include "metadata/core/error.h"
#include "metadata/tag_model.h"
#include "metadata/tags/asf/asf_attributes.h"

namespace tw {

/// The attribute's place in a save: the Content Description, the Extended
/// Content Description, or the Metadata Library for what the second cannot
/// hold.
struct AsfObjects {
  AsfContentDescription content;
  std::vector<AsfAttribute> extended;
  std::vector<AsfAttribute> library;
};

/// The tag of the three objects' attributes; from the Metadata Library only
/// the records of the whole file (stream 0) in the default language.
GenericTag genericFromAsf(const AsfContentDescription& content, std::span<const AsfAttribute> extended,
                          std::span<const AsfAttribute> library);

/// The attributes the tag saves as. Fails with the too-much-data text for a
/// picture or value past the Metadata Library's 32-bit lengths.
Result<AsfObjects> asfFromGeneric(const GenericTag& tag);

/// The item description that marks an Extended Content Description attribute
/// whose name is a Content Description field's ("title" as ffmpeg writes it
/// beside the title): it stays in the Extended Content Description.
inline constexpr std::string_view kAsfExtendedOnly = "asf:extended";

}  // namespace tw
