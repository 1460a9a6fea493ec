#include "binding/runtime_slot.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "binding/processor_count.h"

namespace tw::binding {

namespace {

struct RuntimeSlot {
  std::shared_mutex lock;
  std::unique_ptr<WorkerPool> runtime = std::make_unique<WorkerPool>(availableProcessors());
};

/// Created on first use; never destroyed, since the exit hook and late calls
/// from other threads may use it while static objects are being torn down.
RuntimeSlot& slot() {
  static RuntimeSlot* const kSlot = std::make_unique<RuntimeSlot>().release();  // deliberately never freed
  return *kSlot;
}

}  // namespace

void ensureRuntime() {
  RuntimeSlot& s = slot();
  std::unique_lock lock(s.lock);
  if (!s.runtime) s.runtime = std::make_unique<WorkerPool>(availableProcessors());
}

bool submitToRuntime(std::unique_ptr<PoolJob> job) {
  RuntimeSlot& s = slot();
  std::shared_lock lock(s.lock);
  if (!s.runtime) return false;
  return s.runtime->submit(std::move(job));
}

void shutDownRuntime() {
  RuntimeSlot& s = slot();
  std::unique_ptr<WorkerPool> runtime;
  {
    std::unique_lock lock(s.lock);
    runtime = std::move(s.runtime);
  }
  if (runtime) runtime->shutdownWithoutWaiting();
}

}  // namespace tw::binding
