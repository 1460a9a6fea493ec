#include "binding/js_buffer.h"

#include <string>
#include <utility>

#include "binding/environment.h"

namespace tw::binding {

namespace {

/// Unrefs and deletes a Buffer reference; a failure is thrown into
/// JavaScript, its message ending in `where`.
void dropOnJavaScriptThread(napi_env env, napi_ref ref, const char* where) {
  std::uint32_t count = 0;
  napi_status status = napi_reference_unref(env, ref, &count);
  if (status != napi_ok) {
    throwCallError(env, callError(status, std::string("Failed to unref Buffer reference ") + where).error());
    return;
  }
  status = napi_delete_reference(env, ref);
  if (status != napi_ok) {
    throwCallError(env, callError(status, std::string("Failed to delete Buffer reference ") + where).error());
  }
}

}  // namespace

Expected<BorrowedBuffer> BorrowedBuffer::fromJs(napi_env env, napi_value value) {
  BorrowedBuffer buffer;
  buffer.env_ = env;
  napi_status status = napi_create_reference(env, value, 1, &buffer.ref_);
  if (status != napi_ok) {
    buffer.ref_ = nullptr;
    return callError(status, "Failed to create reference from Buffer");
  }
  buffer.link_ = linkOf(env);
  if (buffer.link_) {
    buffer.link_->borrowed();
    buffer.reading_ = true;
  }
  void* data = nullptr;
  status = napi_get_buffer_info(env, value, &data, &buffer.length_);
  if (status != napi_ok) return callError(status, "Failed to get Buffer pointer and length");
  buffer.data_ = static_cast<const std::uint8_t*>(data);
  if (buffer.length_ == 0) buffer.data_ = nullptr;  // an empty span needs no address
  return buffer;
}

BorrowedBuffer::BorrowedBuffer(BorrowedBuffer&& other) noexcept
    : env_(other.env_),
      ref_(std::exchange(other.ref_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      link_(std::move(other.link_)),
      reading_(std::exchange(other.reading_, false)) {}

BorrowedBuffer& BorrowedBuffer::operator=(BorrowedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    env_ = other.env_;
    ref_ = std::exchange(other.ref_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    link_ = std::move(other.link_);
    reading_ = std::exchange(other.reading_, false);
  }
  return *this;
}

BorrowedBuffer::~BorrowedBuffer() { release(); }

ByteSpan BorrowedBuffer::bytes() const { return {data_, length_}; }

void BorrowedBuffer::release() {
  napi_ref ref = std::exchange(ref_, nullptr);
  data_ = nullptr;
  length_ = 0;
  if (ref != nullptr) dropReference(ref);
  doneReading();  // last: the environment may go away from here on
}

void BorrowedBuffer::doneReading() {
  data_ = nullptr;
  length_ = 0;
  if (std::exchange(reading_, false) && link_) link_->returned();
}

napi_ref BorrowedBuffer::takeReference() {
  doneReading();
  return std::exchange(ref_, nullptr);
}

void dropBufferReference(napi_env env, napi_ref ref) { dropOnJavaScriptThread(env, ref, "in drop"); }

void BorrowedBuffer::dropReference(napi_ref ref) {
  const std::shared_ptr<ThreadsafeChannel> channel = link_ ? link_->releaseChannel : nullptr;
  // Once the channel is finalised the environment is going away, and the
  // reference with it.
  if (channel && channel->finalised()) return;
  if (onJavaScriptThreadOf(env_)) {
    dropOnJavaScriptThread(env_, ref, "in drop");
    return;
  }
  // Any other thread: the release callback runs on the environment's own
  // JavaScript thread. `napi_closing` is fine: the environment is closing and
  // takes its references with it. Without a channel the reference stays.
  if (channel) channel->call(ref);
}

void releaseFromChannel(napi_env env, napi_value, void*, void* data) {
  if (env == nullptr) return;  // the environment is going away, and its references with it
  dropOnJavaScriptThread(env, static_cast<napi_ref>(data), "in release channel");
}

Expected<napi_value> bufferToJs(napi_env env, Bytes bytes) {
  napi_value result = nullptr;
  if (bytes.empty()) {
    void* data = nullptr;
    const napi_status status = napi_create_buffer(env, 0, &data, &result);
    if (status != napi_ok) return callError(status, "Failed to create napi buffer");
    return result;
  }
  auto owned = std::make_unique<Bytes>(std::move(bytes));
  const napi_status status = napi_create_external_buffer(
      env, owned->size(), owned->data(),
      [](napi_env, void*, void* hint) { std::unique_ptr<Bytes> freed(static_cast<Bytes*>(hint)); }, owned.get(),
      &result);
  if (status == napi_no_external_buffers_allowed) {
    const napi_status copied = napi_create_buffer_copy(env, owned->size(), owned->data(), nullptr, &result);
    if (copied != napi_ok) return callError(copied, "Failed to create napi buffer");
    return result;  // `owned` frees the native bytes now
  }
  // From here the bytes are the host's: on a failure it may already have run
  // the finaliser, so they are never freed here.
  owned.release();
  if (status != napi_ok) return callError(status, "Failed to create napi buffer");
  return result;
}

}  // namespace tw::binding
