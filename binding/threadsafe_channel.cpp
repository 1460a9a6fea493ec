/*
 * Wraps one Node-API thread-safe function in a shared object that can outlive it, so that a late
 * use gets napi_closing. The host holds one share of the channel from create until onFinalise,
 * which sets the flag and lets the owner go. Hand-overs and releases test that flag under the
 * mutex that guards its setting; ref and unref test it without locking.
 */
#include "binding/threadsafe_channel.h"

#include <cstring>

namespace tw::binding {

Expected<std::shared_ptr<ThreadsafeChannel>> ThreadsafeChannel::create(napi_env env, const Settings& settings) {
  napi_value name = nullptr;
  napi_status status = napi_create_string_utf8(env, settings.resourceName, std::strlen(settings.resourceName), &name);
  if (status != napi_ok) return callError(status, settings.nameFailure);

  auto channel = std::make_shared<ThreadsafeChannel>();
  // The finaliser owns one share of the channel until the host runs it.
  auto finaliserShare = std::make_unique<std::shared_ptr<ThreadsafeChannel>>(channel);
  napi_threadsafe_function function = nullptr;
  status =
      napi_create_threadsafe_function(env, settings.function, nullptr, name, 0, 1, finaliserShare.get(),
                                      &ThreadsafeChannel::onFinalise, settings.context, settings.callJs, &function);
  // On failure the unique_ptr still owns the share and frees it on return.
  if (status != napi_ok) return callError(status, settings.functionFailure);
  finaliserShare.release();  // now the host's, given back in onFinalise
  channel->function_ = function;
  channel->onFinalised_ = settings.onFinalised;
  channel->context_ = settings.context;
  channel->owner_ = settings.owner;
  return channel;
}

void ThreadsafeChannel::onFinalise(napi_env env, void* finaliseData, void*) {
  std::unique_ptr<std::shared_ptr<ThreadsafeChannel>> share(
      static_cast<std::shared_ptr<ThreadsafeChannel>*>(finaliseData));
  ThreadsafeChannel& channel = **share;
  {
    // Waits out a call or release already past its flag check. The lock ends before the callback,
    // which would deadlock if it used either on this channel.
    std::lock_guard lock(channel.mutex_);
    channel.finalised_.store(true, std::memory_order_release);
  }
  if (channel.onFinalised_ != nullptr) channel.onFinalised_(env, channel.context_);
  // Dropped after the callback, whose context may point into the owner; remaining holders of the
  // channel no longer keep it alive.
  channel.owner_.reset();
}

napi_status ThreadsafeChannel::call(void* data) {
  std::lock_guard lock(mutex_);
  // Relaxed suffices because the mutex already orders this read against the write.
  if (finalised_.load(std::memory_order_relaxed)) return napi_closing;
  return napi_call_threadsafe_function(function_, data, napi_tsfn_blocking);
}

napi_status ThreadsafeChannel::release() {
  std::lock_guard lock(mutex_);
  if (finalised_.load(std::memory_order_relaxed)) return napi_closing;
  return napi_release_threadsafe_function(function_, napi_tsfn_release);
}

napi_status ThreadsafeChannel::ref(napi_env env) {
  if (finalised()) return napi_closing;
  return napi_ref_threadsafe_function(env, function_);
}

napi_status ThreadsafeChannel::unref(napi_env env) {
  if (finalised()) return napi_closing;
  return napi_unref_threadsafe_function(env, function_);
}

bool ThreadsafeChannel::finalised() const { return finalised_.load(std::memory_order_acquire); }

}  // namespace tw::binding
