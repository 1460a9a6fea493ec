// The shared object's one exported symbol, and what happens when it loads.
#include <node_api.h>

#include <cstdlib>

#include "binding/module_registration.h"
#include "src/lib/exported_functions.h"

namespace {

// At load: fill the export registry, then register the exit hook, so that the
// hook runs before the registry is torn down.
[[maybe_unused]] const bool kLoaded = [] {
  for (const auto& entry : tw::lib::exportedFunctions()) tw::binding::addExport(entry);
  std::atexit(&tw::binding::onProcessExit);
  return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return tw::binding::registerModule(env, exports);
}
