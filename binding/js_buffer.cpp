#include "binding/js_buffer.h"

#include <utility>

#include "binding/environment.h"

namespace tw::binding {

Expected<BorrowedBuffer> BorrowedBuffer::fromJs(napi_env env, napi_value value) {
  BorrowedBuffer buffer;
  buffer.env_ = env;
  napi_status status = napi_create_reference(env, value, 1, &buffer.ref_);
  if (status != napi_ok) {
    buffer.ref_ = nullptr;
    return callError(status, "Failed to create reference from Buffer");
  }
  buffer.link_ = linkOf(env);
  if (buffer.link_) buffer.link_->borrowed();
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
      link_(std::move(other.link_)) {}

BorrowedBuffer& BorrowedBuffer::operator=(BorrowedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    env_ = other.env_;
    ref_ = std::exchange(other.ref_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    link_ = std::move(other.link_);
  }
  return *this;
}

BorrowedBuffer::~BorrowedBuffer() { release(); }

ByteSpan BorrowedBuffer::bytes() const { return {data_, length_}; }

Expected<napi_value> BorrowedBuffer::toJs() && {
  napi_value value = nullptr;
  napi_status status = napi_get_reference_value(env_, ref_, &value);
  if (status != napi_ok) return callError(status, "Failed to get Buffer value from reference");
  status = napi_delete_reference(env_, std::exchange(ref_, nullptr));
  if (link_) link_->returned();
  if (status != napi_ok) {
    return callError(status, "Failed to delete Buffer reference while converting the Buffer to a JavaScript value");
  }
  data_ = nullptr;
  length_ = 0;
  return value;
}

void BorrowedBuffer::release() {
  napi_ref ref = std::exchange(ref_, nullptr);
  data_ = nullptr;
  length_ = 0;
  if (ref == nullptr) return;
  dropReference(ref);
  if (link_) link_->returned();  // last: the environment may go away from here on
}

void BorrowedBuffer::dropReference(napi_ref ref) {
  const std::shared_ptr<ThreadsafeChannel> channel = link_ ? link_->releaseChannel : nullptr;
  // Once the channel is finalised the environment is going away, and the
  // reference with it.
  if (channel && channel->finalised()) return;
  if (onJavaScriptThreadOf(env_)) {
    std::uint32_t count = 0;
    napi_status status = napi_reference_unref(env_, ref, &count);
    if (status != napi_ok) {
      throwCallError(env_, callError(status, "Failed to unref Buffer reference in drop").error());
      return;
    }
    status = napi_delete_reference(env_, ref);
    if (status != napi_ok) throwCallError(env_, callError(status, "Failed to delete Buffer reference in drop").error());
    return;
  }
  // Any other thread: the release callback runs on the environment's own
  // JavaScript thread. `napi_closing` is fine: the environment is closing and
  // takes its references with it. Without a channel the reference stays.
  if (channel) channel->call(ref);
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
