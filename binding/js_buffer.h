#pragma once
// Buffers across the boundary. An input Buffer is borrowed: a strong
// reference keeps the JavaScript Buffer alive and its bytes are read in place,
// never copied. An output Buffer is handed to JavaScript without a copy.

#include <node_api.h>

#include <memory>

#include "binding/call_error.h"
#include "binding/environment.h"
#include "common/bytes.h"

namespace tw::binding {

/// A JavaScript Buffer held by native code. Releasing it (the destructor)
/// drops the reference: directly on its environment's JavaScript thread,
/// through that environment's release channel from any other thread. Until
/// then, or until it is done reading, the environment's teardown waits for it
/// (see environment.h).
class BorrowedBuffer {
 public:
  /// Borrows a value the host accepts as a Buffer. No type test comes first:
  /// a primitive fails the reference ("Failed to create reference from
  /// Buffer"), any other non-buffer the lookup ("Failed to get Buffer pointer
  /// and length"), each with the host's status.
  static Expected<BorrowedBuffer> fromJs(napi_env env, napi_value value);

  BorrowedBuffer(BorrowedBuffer&& other) noexcept;
  BorrowedBuffer& operator=(BorrowedBuffer&& other) noexcept;
  BorrowedBuffer(const BorrowedBuffer&) = delete;
  BorrowedBuffer& operator=(const BorrowedBuffer&) = delete;
  ~BorrowedBuffer();

  /// The JavaScript Buffer's own memory. Valid until the buffer is released.
  ByteSpan bytes() const;

  /// Drops the reference now (see the class comment). Idempotent.
  void release();

  /// Any thread: the bytes are no longer read, so the environment's teardown
  /// stops waiting for this Buffer. The reference stays. Idempotent.
  void doneReading();

  /// Any thread: gives the reference up (ending the reading first); the taker
  /// drops it on the environment's JavaScript thread with
  /// `dropBufferReference`, or leaves it to the environment's teardown. Null
  /// when there is none.
  napi_ref takeReference();

 private:
  BorrowedBuffer() = default;
  void dropReference(napi_ref ref);

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::shared_ptr<EnvironmentLink> link_;
  bool reading_ = false;  // counted as borrowed in `link_`
};

/// Drops a Buffer reference taken with `takeReference`, on the JavaScript
/// thread of its environment; a failure is thrown into JavaScript.
void dropBufferReference(napi_env env, napi_ref ref);

/// The release channel's call-back: on the JavaScript thread, drops the
/// reference (`data`) of a Buffer that a worker thread is done with.
void releaseFromChannel(napi_env env, napi_value function, void* context, void* data);

/// A new JavaScript Buffer owning `bytes`: an external buffer over them (no
/// copy), a copy when the host forbids external buffers, a fresh zero-length
/// Buffer when they are empty. Failure: "Failed to create napi buffer".
Expected<napi_value> bufferToJs(napi_env env, Bytes bytes);

}  // namespace tw::binding
