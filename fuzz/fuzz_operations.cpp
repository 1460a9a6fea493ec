// Fuzz entry: the input is the bytes of a whole audio file, and every
// operation on bytes runs on it (read, cover read, write of a full record and
// of the empty record, clear, cover write), each output read back and written
// again. Crashes, hangs and huge allocations show through the sanitizers; a
// broken property goes to the violation sink.
#include <cstddef>
#include <cstdint>

#include "fuzz/operation_checks.h"
#include "fuzz/violation_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tw::ByteSpan input(data, size);
  const std::vector<tw::fuzz::Violation> violations = tw::fuzz::checkOperations(input);
  if (!violations.empty()) tw::fuzz::reportViolations(violations, input);
  return 0;
}
