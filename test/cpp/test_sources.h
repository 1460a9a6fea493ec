#pragma once
// Byte sources for the tests: bytes the source owns, bytes that count what
// readers take from them, and a file planned over bytes in memory.

#include <algorithm>
#include <cstdint>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"

namespace tw::test {

/// Bytes in memory that the source itself holds.
class OwnedSource final : public ByteSource {
 public:
  explicit OwnedSource(Bytes bytes) : bytes_(std::move(bytes)), inner_(bytes_) {}
  OwnedSource(const OwnedSource&) = delete;
  OwnedSource& operator=(const OwnedSource&) = delete;
  std::uint64_t size() const override { return inner_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return inner_.readInto(offset, out);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  MemorySource inner_;
};

/// Owned bytes that count what readers take from them, so a test can show
/// that a reader touches only the bytes of its tag.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(Bytes bytes) : inner_(std::move(bytes)) {}
  std::uint64_t size() const override { return inner_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    auto r = inner_.readInto(offset, out);
    if (r) {
      bytesRead_ += out.size();
      furthest_ = std::max(furthest_, offset + out.size());
    }
    return r;
  }

  /// Bytes handed out by every read together.
  std::uint64_t bytesRead() const { return bytesRead_; }
  /// The end of the furthest byte any read reached.
  std::uint64_t furthest() const { return furthest_; }

 private:
  OwnedSource inner_;
  mutable std::uint64_t bytesRead_ = 0;
  mutable std::uint64_t furthest_ = 0;
};

/// A save plan over bytes in memory, and the file it plans.
class PlannedFile {
 public:
  explicit PlannedFile(Bytes original) : source_(std::move(original)), plan(source_) {}
  PlannedFile(const PlannedFile&) = delete;
  PlannedFile& operator=(const PlannedFile&) = delete;

  /// The file as planned so far.
  Bytes bytes() const { return *plan.render(); }
  const Bytes& original() const { return source_.bytes(); }

 private:
  OwnedSource source_;

 public:
  EditPlan plan;
};

}  // namespace tw::test
