// libFuzzer target: FLAC streams: metadata blocks, Vorbis comments, pictures, a leading ID3v2 tag.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Flac});
}
