#pragma once
// The iTunes-style item list ("ilst") of an MP4 file: one atom per item,
// named by four Latin-1 characters or "----" (freeform, named by its "mean"
// and "name" atoms), each holding "data" atoms: a 32-bit type code (version
// byte 0), 4 bytes of locale, the value.

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// The item list whose atoms fill `payload` (the ilst atom without its
/// header) as an IlstAtom tag. Text items from UTF-8 and UTF-16 data, number
/// pairs from "trkn" and "disk", a genre from "gnre", one front cover per
/// "covr" data atom; every other atom is kept as it stands. Fails on atom
/// sizes that do not fit and on freeform atoms without "mean" and "name".
Result<GenericTag> readIlst(ByteView payload);

/// The whole "ilst" atom for the tag (no bytes at all for an empty tag).
/// Fails with "Mp4: Attempted to write an unsupported picture format" for a
/// picture that is not JPEG, PNG, GIF or BMP.
Result<Bytes> renderIlst(const GenericTag& tag);

}  // namespace tw
