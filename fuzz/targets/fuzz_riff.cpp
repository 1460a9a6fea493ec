// libFuzzer target: WAV, AIFF, DSF and DSDIFF: chunks, the ID3 chunk, RIFF INFO and AIFF text chunks.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Wav, T::Aiff, T::Dsf, T::Dsdiff});
}
