#pragma once
// Shapes of hostile input behind findings that are already understood, so a
// fuzz run can file a new violation under its cause and tell a new kind of
// fault from one more instance of a known one.

#include <string>

#include "metadata/core/bytes.h"

namespace tw::fuzz {

/// The letters of the known causes the input shows, in brackets ("[AB]"), or
/// "[?]" when it shows none:
///  A  "ID3" at the start that is no valid header (a version byte 0xFF or a
///     size byte with its top bit set): detection skips it, reading does not.
///  B  an ID3v2.4 header with the footer flag but no "3DI" footer after it.
///  C  an APEv2 tag whose extent reaches back into the leading ID3v2 tag.
///  D  the only frame sync detection finds lies inside a trailing tag.
///  E  a leading ID3v2 tag that claims more bytes than the file holds.
std::string knownCauses(ByteSpan input);

}  // namespace tw::fuzz
