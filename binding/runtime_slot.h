#pragma once
// The process-wide slot holding the task runtime (the worker pool), or
// nothing once the process-exit hook has taken it out.

#include <memory>

#include "binding/worker_pool.h"

namespace tw::binding {

/// Creates the runtime the first time (the slot's one-time initialisation),
/// then, under the slot's lock held exclusively, a new one if the slot is empty.
void ensureRuntime();

/// Queues `job` on the runtime under the slot's lock held shared. False when
/// the slot is empty or the runtime refuses it; the job is then destroyed on
/// the calling thread.
bool submitToRuntime(std::unique_ptr<PoolJob> job);

/// Takes the runtime out of the slot and shuts it down without waiting.
void shutDownRuntime();

}  // namespace tw::binding
