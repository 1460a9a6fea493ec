/*
 * Tests the input's tag layout for a few odd shapes and appends one letter per match in a fixed
 * order, so inputs with the same causes get the same label.
 */
#include "fuzz/known_causes.h"

#include "fuzz/tag_layout.h"

namespace tw::fuzz {

std::string knownCauses(ByteSpan in) {
  // Built in a small array: GCC 12 warns falsely (-Wrestrict) about short
  // string assignments at -O3.
  char causes[8] = {'['};
  // A and B exclude each other through `valid`, so the longest label has six characters, such as
  // "[ACDE]", and fits the array of eight.
  std::size_t n = 1;
  const auto blockEnd = leadingBlockEnd(in);
  if (blockEnd) {
    bool valid = in[3] != 0xFF && in[4] != 0xFF;
    for (std::size_t i = 6; i < 10; ++i) valid &= in[i] < 0x80;
    const bool footer =
        *blockEnd + 3 <= in.size() && in[*blockEnd] == '3' && in[*blockEnd + 1] == 'D' && in[*blockEnd + 2] == 'I';
    if (!valid) causes[n++] = 'A';
    if (valid && in[3] == 4 && (in[5] & 0x10) && !footer) causes[n++] = 'B';
  }
  const auto ape = apeExtent(in);
  if (blockEnd && ape && ape->first < *blockEnd) causes[n++] = 'C';
  if (const auto sync = firstFrameSync(in); sync && *sync >= trailingTagsStart(in)) causes[n++] = 'D';
  if (blockEnd && *blockEnd > in.size()) causes[n++] = 'E';
  if (n == 1) causes[n++] = '?';
  causes[n++] = ']';
  return std::string(causes, n);
}

}  // namespace tw::fuzz
