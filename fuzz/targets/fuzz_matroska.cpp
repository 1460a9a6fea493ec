// libFuzzer target: Matroska and WebM: the EBML walk, the Tags and Attachments
// elements, the SeekHead and the Segment size a save keeps right.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tw::fuzz::runFamily(data, size, {tw::AudioFileType::Matroska});
}
