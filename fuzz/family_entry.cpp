#include "fuzz/family_entry.h"

#include <algorithm>
#include <vector>

#include "fuzz/operation_checks.h"
#include "fuzz/violation_sink.h"
#include "metadata/core/byte_source.h"
#include "metadata/metadata.h"

namespace tw::fuzz {

int runFamily(const std::uint8_t* data, std::size_t size, std::initializer_list<AudioFileType> family) {
  const ByteSpan input(data, size);
  const MemorySource source(input);
  auto type = detectFileType(source);
  if (!type || !*type || std::find(family.begin(), family.end(), **type) == family.end()) return -1;
  const std::vector<Violation> violations = checkOperations(input);
  if (!violations.empty()) reportViolations(violations, input);
  return 0;
}

}  // namespace tw::fuzz
