#include "fuzz/known_causes.h"

#include "fuzz/tag_layout.h"

namespace tw::fuzz {

std::string knownCauses(ByteSpan in) {
  std::string causes;
  const auto blockEnd = leadingBlockEnd(in);
  if (blockEnd) {
    bool valid = in[3] != 0xFF && in[4] != 0xFF;
    for (std::size_t i = 6; i < 10; ++i) valid &= in[i] < 0x80;
    const bool footer = *blockEnd + 3 <= in.size() && in[*blockEnd] == '3' && in[*blockEnd + 1] == 'D' &&
                        in[*blockEnd + 2] == 'I';
    if (!valid) causes += 'A';
    if (valid && in[3] == 4 && (in[5] & 0x10) && !footer) causes += 'B';
  }
  const auto ape = apeExtent(in);
  if (blockEnd && ape && ape->first < *blockEnd) causes += 'C';
  if (const auto sync = firstFrameSync(in); sync && *sync >= trailingTagsStart(in)) causes += 'D';
  if (blockEnd && *blockEnd > in.size()) causes += 'E';
  return "[" + (causes.empty() ? std::string("?") : causes) + "]";
}

}  // namespace tw::fuzz
