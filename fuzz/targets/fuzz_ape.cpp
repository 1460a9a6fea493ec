// libFuzzer target: Monkey's Audio, Musepack and WavPack, with APEv2, ID3v1 and ID3v2 tags.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Ape, T::Mpc, T::WavPack});
}
