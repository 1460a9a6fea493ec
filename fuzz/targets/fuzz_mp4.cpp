// libFuzzer target: MP4 files: the atom tree, the item list, chunk offsets.
#include "fuzz/family_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using T = tw::AudioFileType;
  return tw::fuzz::runFamily(data, size, {T::Mp4});
}
