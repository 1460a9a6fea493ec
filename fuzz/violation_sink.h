#pragma once
// Where the fuzz entry sends the properties an input broke. A libFuzzer build
// aborts on the first (abort_on_violation.cpp); the standalone driver records
// them with the input and goes on (driver.cpp).

#include <span>

#include "common/bytes.h"
#include "fuzz/operation_checks.h"

namespace tw::fuzz {

void reportViolations(std::span<const Violation> violations, ByteSpan input);

}  // namespace tw::fuzz
