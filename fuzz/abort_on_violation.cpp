// For libFuzzer: a broken hard property is a finding like a crash, so the
// run stops and libFuzzer saves the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/violation_sink.h"

namespace tw::fuzz {

void reportViolations(std::span<const Violation> violations, ByteSpan) {
  bool hard = false;
  for (const Violation& v : violations) {
    hard |= v.severity == Severity::Hard;
    std::fprintf(stderr, "%s: %s\n", v.severity == Severity::Hard ? "violation" : "fidelity", v.text.c_str());
  }
  // Fidelity findings are printed but do not stop the run.
  if (hard) std::abort();
}

}  // namespace tw::fuzz
