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

#ifdef _WIN32
#define TW_MODULE_ENTRY __declspec(dllexport)
#else
#define TW_MODULE_ENTRY __attribute__((visibility("default")))
#endif

extern "C" TW_MODULE_ENTRY napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return tw::binding::registerModule(env, exports);
}
