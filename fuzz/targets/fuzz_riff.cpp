// libFuzzer target: WAV, AIFF, DSF, DSDIFF and ASF: chunks and objects, the ID3 chunk, RIFF INFO, AIFF text
// chunks and ASF attributes.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Wav, T::Aiff, T::Dsf, T::Dsdiff, T::Asf});
}
