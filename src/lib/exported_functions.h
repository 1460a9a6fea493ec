#pragma once
// The ten exported functions, in registry order.

#include <span>

#include "binding/module_registration.h"

namespace tw::lib {

/// The functions in the order they are defined on `exports`.
std::span<const binding::ExportEntry> exportedFunctions();

}  // namespace tw::lib
