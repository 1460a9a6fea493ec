#pragma once
// A memory stream that counts what readers take from it, so a test can show
// that a reader touches only the bytes of its tag.

#include <algorithm>
#include <cstdint>

#include "metadata/core/stream.h"

namespace tw::test {

class CountingStream final : public Stream {
 public:
  explicit CountingStream(Bytes bytes) : inner_(std::move(bytes)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    auto r = inner_.read(out);
    if (r) {
      bytesRead_ += *r;
      furthest_ = std::max(furthest_, inner_.position());
    }
    return r;
  }
  Status write(ByteSpan bytes) override { return inner_.write(bytes); }
  Status seek(std::uint64_t p) override { return inner_.seek(p); }
  std::uint64_t position() const override { return inner_.position(); }
  Result<std::uint64_t> length() override { return inner_.length(); }
  Status truncate(std::uint64_t n) override { return inner_.truncate(n); }

  /// Bytes handed out by every read together.
  std::uint64_t bytesRead() const { return bytesRead_; }
  /// The end of the furthest byte any read reached.
  std::uint64_t furthest() const { return furthest_; }

 private:
  MemoryStream inner_;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t furthest_ = 0;
};

}  // namespace tw::test
