#pragma once
// The process-wide slot holding the task runtime (the worker pool): empty
// until the first call starts it, and again once the process-exit hook has
// taken it out.

#include <memory>

#include "binding/worker_pool.h"

namespace tw::binding {

/// Opens the slot under its lock held exclusively, so that the next call
/// starts a runtime when the slot is empty. Starts no thread itself: loading
/// the addon costs no threads until it is used.
void ensureRuntime();

/// Queues `job` on the runtime under the slot's lock held shared, first
/// starting the runtime (one worker per available processor) when the slot is
/// open and empty. False when the exit hook has closed the slot or the runtime
/// refuses the job; the job is then destroyed on the calling thread.
bool submitToRuntime(std::unique_ptr<PoolJob> job);

/// Closes the slot, takes the runtime out and shuts it down without waiting.
/// With TAGWEAVE_TRACE_SHUTDOWN set in the environment it then writes
/// "tagweave: runtime shut down" to stderr (the tests look for that line).
void shutDownRuntime();

}  // namespace tw::binding
