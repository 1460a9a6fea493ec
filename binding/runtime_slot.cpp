#include "binding/runtime_slot.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "binding/allocator_tuning.h"
#include "binding/processor_count.h"

namespace tw::binding {

namespace {

struct RuntimeSlot {
  std::shared_mutex lock;
  /// Set by a registration, cleared by the exit hook: whether calls may start the runtime.
  bool open = false;
  /// Started by the first call, so loading the addon starts no thread.
  std::unique_ptr<WorkerPool> runtime;
};

/// Created on first use; never destroyed, since the exit hook and late calls
/// from other threads may use it while static objects are being torn down.
RuntimeSlot& slot() {
  static RuntimeSlot* const kSlot = std::make_unique<RuntimeSlot>().release();  // deliberately never freed
  return *kSlot;
}

/// The runtime, started here by the first call while the slot is open; null
/// once the exit hook has taken it out. `shared` is held on entry and on return.
WorkerPool* startedRuntime(RuntimeSlot& s, std::shared_lock<std::shared_mutex>& shared) {
  if (s.runtime || !s.open) return s.runtime.get();
  shared.unlock();
  {
    std::unique_lock exclusive(s.lock);
    if (s.open && !s.runtime) {
      keepFreedMemoryForReuse();
      s.runtime = std::make_unique<WorkerPool>(availableProcessors());
    }
  }
  shared.lock();
  return s.runtime.get();
}

}  // namespace

void ensureRuntime() {
  RuntimeSlot& s = slot();
  std::unique_lock lock(s.lock);
  s.open = true;
}

bool submitToRuntime(std::unique_ptr<PoolJob> job) {
  RuntimeSlot& s = slot();
  std::shared_lock lock(s.lock);
  WorkerPool* runtime = startedRuntime(s, lock);
  if (!runtime) return false;
  return runtime->submit(std::move(job));
}

void shutDownRuntime() {
  RuntimeSlot& s = slot();
  std::unique_ptr<WorkerPool> runtime;
  {
    std::unique_lock lock(s.lock);
    s.open = false;
    runtime = std::move(s.runtime);
  }
  if (runtime) runtime->shutdownWithoutWaiting();
  if (std::getenv("TAGWEAVE_TRACE_SHUTDOWN") != nullptr) {
    std::fputs("tagweave: runtime shut down\n", stderr);
    std::fflush(stderr);
  }
}

}  // namespace tw::binding
