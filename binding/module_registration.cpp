#include "binding/module_registration.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "binding/commit_tails.h"
#include "binding/environment.h"
#include "binding/pause_hint.h"
#include "binding/runtime_slot.h"

namespace tw::binding {

namespace {

struct ExportRegistry {
  std::shared_mutex lock;
  std::vector<ExportEntry> entries;
};

ExportRegistry& registry() {
  static ExportRegistry kRegistry;  // first used while the shared object loads
  return kRegistry;
}

std::atomic<bool> gFirstStarted{false};
std::atomic<bool> gFirstRegistered{false};

Expected<napi_value> createExportFunction(napi_env env, const ExportEntry& entry) {
  napi_value function = nullptr;
  const napi_status status =
      napi_create_function(env, entry.jsName, std::strlen(entry.jsName), entry.callback, nullptr, &function);
  if (status != napi_ok) {
    return callError(status, std::string("Failed to register function `") + entry.nativeName + "`");
  }
  return function;
}

}  // namespace

void addExport(const ExportEntry& entry) {
  ExportRegistry& r = registry();
  std::unique_lock lock(r.lock);
  r.entries.push_back(entry);
}

napi_value registerModule(napi_env env, napi_value exports) {
  // A second environment waits until the first has finished registering.
  if (gFirstStarted.exchange(true)) {
    while (!gFirstRegistered.load(std::memory_order_acquire)) pauseHint();
  }

  {
    ExportRegistry& r = registry();
    std::shared_lock lock(r.lock);
    for (const ExportEntry& entry : r.entries) {
      auto function = createExportFunction(env, entry);
      if (!function) {
        throwCallError(env, std::move(function.error()));
        continue;
      }
      const napi_status status = napi_set_named_property(env, exports, entry.jsName, *function);
      if (status != napi_ok) {
        throwCallError(env, callError(status, std::string("Failed to register export `") + entry.jsName + "`").error());
      }
    }
  }

  // Every environment gets its own release channel: a borrowed Buffer must be
  // released on the JavaScript thread of the environment it came from.
  prepareEnvironment(env);
  markJavaScriptThread(env);
  ensureRuntime();
  gFirstRegistered.store(true, std::memory_order_release);
  return exports;
}

void onProcessExit() {
  // Whatever environments registered: by now Node.js has stopped every worker
  // thread, and process.exit() runs no teardown hook of the main one, so no
  // count of environments could tell when the last one went. Commit tails
  // still running (a sync and an unlink each) finish first, so that a write
  // that settled leaves no journal behind.
  (void)waitForRunningTails();
  shutDownRuntime();
}

}  // namespace tw::binding
