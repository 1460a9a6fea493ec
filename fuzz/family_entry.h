#pragma once
// The body shared by the libFuzzer targets of the container families: the
// input is the bytes of a whole audio file, perhaps followed by the marker
// and the bytes the written record is built from (operation_checks.h,
// splitInput). An input whose type is outside
// the family is refused (so each target's corpus stays on its containers);
// any other runs every operation on bytes through operation_checks, and a
// broken hard property aborts, so libFuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "metadata/tag_model.h"

namespace tw::fuzz {

int runFamily(const std::uint8_t* data, std::size_t size, std::initializer_list<AudioFileType> family);

}  // namespace tw::fuzz
