// libFuzzer target: MPEG audio, AAC in ADTS framing and TrueAudio, with ID3v2, ID3v1 and APEv2 tags.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Mpeg, T::Aac, T::TrueAudio});
}
