#pragma once
// Every operation on the bytes of a whole file, run on one input, with the
// properties any input must keep: a value or a well-formed failure, outputs
// that read back, and the read, write, clear and cover operations agreeing
// about what is readable. Beyond those, the fidelity properties: a write of
// the empty record changes no field, a second pass changes no byte, and the
// tags other than the primary one survive a write.

#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "src/util/api_record.h"

namespace tw::fuzz {

enum class Severity {
  /// Must hold for any input whatsoever.
  Hard,
  /// Holds for well-formed files; hostile ones may bend it in ways that
  /// harm nothing (a value lost in conversion, a text that grows per pass).
  Fidelity,
};

struct Violation {
  Severity severity;
  /// "<operation> <what went wrong>[: detail]".
  std::string text;
};

/// The record every checked write puts in: each field present, texts with
/// non-ASCII characters, a PNG cover with a MIME type and a description.
const ApiAudioTags& fullRecord();
/// The bare image bytes the checked cover write puts in (JPEG, holding
/// 0xFF 0xE0 and 0xFF 0x00 runs).
const Bytes& coverImage();

enum class Depth {
  /// Read, write of the full record and clear, each output read back.
  Quick,
  /// Also cover read and write, the empty-record write, second passes and
  /// the other tags of the file.
  Full,
};

/// Runs the operations on `input` and rereads every output, the full write
/// putting in `record`. None returned means the input was handled well.
std::vector<Violation> checkOperations(ByteSpan input, Depth depth = Depth::Full,
                                       const ApiAudioTags& record = fullRecord());

/// What separates a fuzz input's file from the bytes its record is built
/// from: "<file>" kRecordMarker "<record bytes>".
inline constexpr std::string_view kRecordMarker{"\x00TW-RECORD\x00", 11};

/// A fuzz input taken apart: the file, and the record its full write puts in.
struct SplitInput {
  ByteSpan file;
  ApiAudioTags record;
};
/// The file is what stands before the last kRecordMarker, the record is
/// built from what follows it (recordFromBytes); without the marker the
/// whole input is the file and the record is fullRecord().
SplitInput splitInput(ByteSpan input);

/// A record every format holds as it is, chosen by `bytes`: which fields
/// are there, texts of letters and digits (starting with a letter, so no
/// genre reads as an index), years from 1000 to 2999, positions of a
/// number and a total from 1 to 256, and a cover with a known MIME type,
/// perhaps a description, and the rest of the bytes as its data.
ApiAudioTags recordFromBytes(ByteSpan bytes);

}  // namespace tw::fuzz
