#pragma once
// What the binding keeps per JavaScript environment (the main thread and each
// worker thread): its buffer release channel. A Buffer borrowed in one
// environment must be released on that environment's own JavaScript thread,
// so every environment gets a channel of its own.

#include <node_api.h>

#include <memory>

#include "binding/threadsafe_channel.h"

namespace tw::binding {

/// Gives the environment its state and its buffer release channel, unless it
/// has them already. Failures are thrown into JavaScript; the rest goes on.
void prepareEnvironment(napi_env env);

/// The environment's buffer release channel; null when it has none.
std::shared_ptr<ThreadsafeChannel> releaseChannelOf(napi_env env);

/// Marks the current thread as the JavaScript thread of `env`.
void markJavaScriptThread(napi_env env);

/// Whether the current thread is the JavaScript thread of `env`.
bool onJavaScriptThreadOf(napi_env env);

}  // namespace tw::binding
