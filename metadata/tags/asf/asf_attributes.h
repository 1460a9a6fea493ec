#pragma once
// The three ASF objects that hold a file's descriptive attributes, as lists:
//  - Content Description: five WORD lengths (title, author, copyright,
//    description, rating), then the five strings;
//  - Extended Content Description: a WORD count, then per attribute its
//    name length, name, value type, value length (all WORDs but the name)
//    and value;
//  - Metadata Library (in the header extension): a WORD count, then per
//    record the language index, stream number, name length and value type
//    (WORDs), the value length (DWORD), the name and the value.
// Lengths count bytes; strings are UTF-16LE ending in a zero code unit.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_view.h"
#include "common/bytes.h"
#include "metadata/core/error.h"

namespace tw {

/// The type of an attribute's value.
enum class AsfValueType : std::uint16_t { Unicode = 0, Bytes = 1, Bool = 2, Dword = 3, Qword = 4, Word = 5, Guid = 6 };

struct AsfAttribute {
  std::string name;  // UTF-8
  AsfValueType type = AsfValueType::Unicode;
  Bytes value;  // as stored
  /// Metadata Library records only; an attribute of the other objects has 0 for both.
  std::uint16_t language = 0;
  std::uint16_t stream = 0;
};

/// The Content Description's fields in their stored order, under the names
/// its readers give them.
inline constexpr std::array<std::string_view, 5> kAsfContentFields{"Title", "Author", "Copyright", "Description",
                                                                   "Rating"};
using AsfContentDescription = std::array<std::string, 5>;

/// The largest value (and name) the Extended Content Description holds.
inline constexpr std::size_t kAsfMaxWordLength = 0xFFFF;

// Each parser takes the object without its 24-byte GUID and size, and fails
// with "Asf: Encountered an invalid item size, ..." on lengths that run past it.
Result<AsfContentDescription> parseContentDescription(ByteView body);
Result<std::vector<AsfAttribute>> parseExtendedContent(ByteView body);
/// Which Metadata Library records a parse gives: all, or those of a single
/// stream or of a language other than 0 (which are no part of the tag).
enum class LibraryRecords { All, OfStreamsAndLanguages };
/// Every record is checked; only those of `which` are copied out.
Result<std::vector<AsfAttribute>> parseMetadataLibrary(ByteView body, LibraryRecords which = LibraryRecords::All);

// Each renderer gives the whole object, GUID and size included, or no bytes
// when there is nothing to hold; it fails with the too-much-data text when a
// length or count does not fit its field.
Result<Bytes> renderContentDescription(const AsfContentDescription& fields);
Result<Bytes> renderExtendedContent(std::span<const AsfAttribute> attributes);
Result<Bytes> renderMetadataLibrary(std::span<const AsfAttribute> records);

/// Whether the Extended Content Description can hold the attribute: a value
/// type it knows, a name and a value of at most 65,535 bytes, stream 0 and
/// language 0. The rest go to the Metadata Library.
bool fitsExtendedContent(const AsfAttribute& attribute);

}  // namespace tw
