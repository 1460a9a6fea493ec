// libFuzzer target: Ogg Opus, Vorbis and Speex: pages and comment headers.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Opus, T::Vorbis, T::Speex});
}
