#pragma once
// The export registry, the module entry's steps and the process-exit hook.

#include <node_api.h>

#include "binding/call_pipeline.h"

namespace tw::binding {

/// One exported function.
struct ExportEntry {
  const char* jsName;      // the property on `exports` and the function's `name`
  const char* nativeName;  // used in messages
  napi_callback callback;
};

/// The entry of the function that runs `Operation`; its arguments and result
/// follow from the operation's signature.
template <auto Operation>
constexpr ExportEntry exportOf(const char* jsName, const char* nativeName) {
  return {jsName, nativeName, &runCall<Operation>};
}

/// Appends an entry to the process-wide registry (under its lock, exclusively).
void addExport(const ExportEntry& entry);

/// The module entry `napi_register_module_v1`: defines every registered
/// function on `exports`, prepares the environment and the runtime, and
/// returns `exports`. No failure stops it: each is thrown into JavaScript.
napi_value registerModule(napi_env env, napi_value exports);

/// The process-exit hook: shuts the runtime down without waiting for running
/// tasks, however many environments (worker threads) registered the module.
void onProcessExit();

}  // namespace tw::binding
