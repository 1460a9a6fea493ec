#pragma once
// Every operation on the bytes of a whole file, run on one input, with the
// properties any input must keep: a value or a well-formed failure, outputs
// that read back, writes that settle after one pass, and the read, write,
// clear and cover operations agreeing about what is readable.

#include <string>
#include <vector>

#include "metadata/core/bytes.h"
#include "src/util/api_record.h"

namespace tw::fuzz {

/// The record every checked write puts in: each field present, texts with
/// non-ASCII characters, a PNG cover with a MIME type and a description.
const ApiAudioTags& fullRecord();
/// The bare image bytes the checked cover write puts in (JPEG, holding
/// 0xFF 0xE0 and 0xFF 0x00 runs).
const Bytes& coverImage();

/// Runs read, cover read, write (full and empty record), clear and cover
/// write on `input` and rereads every output. Each broken property gives one
/// line "<operation>: <what>"; none means the input was handled well.
std::vector<std::string> checkOperations(ByteSpan input);

}  // namespace tw::fuzz
