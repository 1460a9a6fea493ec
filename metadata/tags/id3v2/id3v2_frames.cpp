#include "metadata/tags/id3v2/id3v2_frames.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "metadata/core/byte_writer.h"
#include "metadata/tags/id3v2/id3v2_header.h"
#include "metadata/tags/id3v2/id3v2_ids.h"
#include "metadata/tags/id3v2/id3v2_inflate.h"

namespace tw {

namespace {

namespace ff = id3v2_frame_flags;

// Version 2.3 frame format flags.
constexpr std::uint8_t kV23Compression = 0x80;
constexpr std::uint8_t kV23Encryption = 0x40;
constexpr std::uint8_t kV23Grouping = 0x20;

// The frames a walk makes room for before its first one.
constexpr std::size_t kFramesReserved = 32;

// The `length` bytes at `at` as text; shorter at the end of the bytes.
std::string_view textAt(ByteView bytes, std::size_t at, std::size_t length) {
  if (at > bytes.size()) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, std::min(length, bytes.size() - at));
}

bool validFrameId(ByteView bytes, std::size_t at, std::size_t length) {
  return isValidFrameId(textAt(bytes, at, length), length);
}

// Whether a frame could end at `next`: the end of the tag, padding, or the
// start of another frame.
bool plausibleFrameEnd(ByteView frames, std::uint64_t next) {
  if (next == frames.size()) return true;
  if (next > frames.size()) return false;
  return *frames.u8(next) == 0 || validFrameId(frames, next, 4);
}

// Version 2.4 sizes are synchsafe, but some writers stored plain 32-bit
// sizes there. Take the reading under which the frame ends where another
// frame (or padding, or the tag's end) begins.
std::uint64_t v24FrameSize(ByteView frames, std::size_t at) {
  auto synchsafe = frames.synchsafe32(at + 4);
  std::uint64_t plain = *frames.u32be(at + 4);
  if (synchsafe && plausibleFrameEnd(frames, at + 10 + std::uint64_t{*synchsafe})) return *synchsafe;
  if (plausibleFrameEnd(frames, at + 10 + plain)) return plain;
  return synchsafe ? *synchsafe : plain;
}

// Frames of these kinds become items or pictures, so their content is
// needed; every other kind is kept as it is.
bool convertedKind(std::string_view id24) {
  return id24.front() == 'T' || id24.front() == 'W' || id24 == "COMM" || id24 == "USLT" || id24 == "APIC";
}

class FrameWalk {
 public:
  FrameWalk(std::uint8_t major, bool allUnsynchronised) : major_(major), allUnsync_(allUnsynchronised) {}

  Result<std::vector<Id3v2Frame>> run(ByteView frames) {
    budget_ = inflateBudget(frames.size());
    const std::size_t idLength = major_ == 2 ? 3 : 4;
    const std::size_t headerLength = major_ == 2 ? 6 : 10;
    // Room for a usual tag's frames at once; the bytes there bound it, and so
    // does a small cap, whatever sizes a hostile tag declares.
    out_.reserve(std::min<std::size_t>(frames.size() / (headerLength + 1), kFramesReserved));
    std::size_t at = 0;
    // Each step moves past a whole frame header, so the walk ends.
    while (frames.has(at, headerLength)) {
      if (*frames.u8(at) == 0) break;  // padding
      if (!validFrameId(frames, at, idLength)) break;
      std::uint64_t size = major_ == 2   ? *frames.u24be(at + 3)
                           : major_ == 3 ? *frames.u32be(at + 4)
                                         : v24FrameSize(frames, at);
      auto data = frames.sub(at + headerLength, static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)));
      if (!data) break;  // runs past the end of the tag
      std::string id(textAt(frames, at, idLength));
      std::uint8_t formatFlags = major_ == 2 ? 0 : *frames.u8(at + 9);
      at += headerLength + data->size();
      if (data->empty()) continue;
      Status added = major_ == 2   ? addV22(id, *data)
                     : major_ == 3 ? addV23(id, formatFlags, *data)
                                   : addV24(std::move(id), formatFlags, *data);
      if (!added) return std::unexpected(added.error());
    }
    return std::move(out_);
  }

 private:
  Status addV22(const std::string& id, ByteView data) {
    auto id24 = frameIdFromV22(id);
    if (!id24) return {};
    Id3v2Frame frame;
    frame.id = *id24;
    if (frame.id == "APIC") {
      auto apic = apicBodyFromPic(data);
      if (!apic) return {};
      frame.setDecoded(std::move(*apic));
    } else {
      frame.stored = data.span();
    }
    out_.push_back(std::move(frame));
    return {};
  }

  Status addV23(const std::string& id, std::uint8_t flags, ByteView data) {
    auto id24 = frameIdFromV23(id);
    if (!id24) return {};
    // Fields appended to the header, in this order: decompressed size,
    // encryption method, group identifier.
    std::size_t at = 0;
    std::optional<std::uint32_t> decompressedSize;
    std::optional<std::uint8_t> method, group;
    if (flags & kV23Compression) {
      decompressedSize = data.u32be(at);
      at += 4;
    }
    if (flags & kV23Encryption) {
      method = data.u8(at);
      at += 1;
    }
    if (flags & kV23Grouping) {
      group = data.u8(at);
      at += 1;
    }
    if (at > data.size()) return {};  // too short for its own flags
    ByteView rest = data.from(at);

    Id3v2Frame frame;
    frame.id = std::move(*id24);
    if (method) {
      // Kept encrypted, in the version 2.4 layout: group byte, method byte,
      // data length indicator, data.
      ByteWriter body(data.size() + 4);
      std::uint16_t flags24 = ff::kEncryption;
      if (group) {
        flags24 |= ff::kGrouping;
        body.u8(*group);
      }
      body.u8(*method);
      if (decompressedSize) {
        if (*decompressedSize >= kId3v2SizeLimit) return {};
        flags24 |= ff::kCompression | ff::kDataLengthIndicator;
        body.synchsafe32(*decompressedSize);
      }
      body.bytes(rest.span());
      frame.flags = flags24;
      frame.setDecoded(body.take());
      frame.encrypted = true;
    } else if (decompressedSize && !convertedKind(frame.id)) {
      // Kept compressed, in the version 2.4 layout: group byte, data length
      // indicator, compressed data.
      if (*decompressedSize >= kId3v2SizeLimit) return {};
      ByteWriter body(rest.size() + 5);
      std::uint16_t flags24 = ff::kCompression | ff::kDataLengthIndicator;
      if (group) {
        flags24 |= ff::kGrouping;
        body.u8(*group);
      }
      body.synchsafe32(*decompressedSize);
      body.bytes(rest.span());
      frame.flags = flags24;
      frame.setDecoded(body.take());
      frame.compressed = true;
    } else if (decompressedSize) {
      auto inflated = inflate(rest, *decompressedSize);
      if (!inflated) return std::unexpected(inflated.error());
      frame.setDecoded(std::move(*inflated));
    } else {
      frame.stored = rest.span();
    }
    out_.push_back(std::move(frame));
    return {};
  }

  Status addV24(std::string id, std::uint8_t flags, ByteView stored) {
    Id3v2Frame frame;
    frame.id = std::move(id);
    const bool unsync = allUnsync_ || (flags & ff::kUnsynchronisation);
    if (flags & ff::kEncryption) {
      frame.flags = flags | (unsync ? ff::kUnsynchronisation : 0);
      frame.stored = stored.span();
      frame.encrypted = true;
      out_.push_back(std::move(frame));
      return {};
    }
    Bytes resynchronised;
    ByteView work = stored;
    if (unsync) {
      resynchronised = removeUnsynchronisation(stored);
      work = ByteView(resynchronised);
    }
    // Fields appended to the header, in flag order: group identifier, data
    // length indicator.
    std::size_t at = 0;
    if (flags & ff::kGrouping) at += 1;
    std::optional<std::uint32_t> dataLength;
    if (flags & ff::kDataLengthIndicator) {
      dataLength = work.synchsafe32(at);
      if (!dataLength) dataLength = work.u32be(at);
      at += 4;
    }
    if (at > work.size()) return {};  // too short for its own flags

    if ((flags & ff::kCompression) && !convertedKind(frame.id)) {
      // Kept compressed: the stored fields with unsynchronisation undone.
      frame.flags = flags & ~ff::kUnsynchronisation;
      if (unsync)
        frame.setDecoded(std::move(resynchronised));
      else
        frame.stored = stored.span();
      frame.compressed = true;
    } else if (flags & ff::kCompression) {
      auto inflated = inflate(work.from(at), dataLength);
      if (!inflated) return std::unexpected(inflated.error());
      frame.setDecoded(std::move(*inflated));
    } else if (unsync) {
      resynchronised.erase(resynchronised.begin(), resynchronised.begin() + static_cast<std::ptrdiff_t>(at));
      frame.setDecoded(std::move(resynchronised));
    } else {
      // Nothing to decode: kept exactly as stored.
      frame.flags = flags;
      frame.stored = stored.span();
      frame.contentOffset = at;
    }
    out_.push_back(std::move(frame));
    return {};
  }

  // Counts the memory each inflated frame holds against the tag's budget.
  Result<Bytes> inflate(ByteView compressed, std::optional<std::size_t> expected) {
    const std::size_t left = budget_ - std::min(budget_, held_);
    auto out = inflateFrame(compressed, expected, std::min(left, kMaxInflatedFrame));
    if (out) held_ += out->capacity();
    return out;
  }

  std::uint8_t major_;
  bool allUnsync_;
  std::size_t budget_ = 0;
  std::size_t held_ = 0;
  std::vector<Id3v2Frame> out_;
};

}  // namespace

std::size_t inflateBudget(std::size_t storedTagSize) {
  return std::min(kMaxInflatedTag, kInflateAllowance + kInflateRatio * std::min(storedTagSize, kMaxInflatedTag));
}

Result<std::vector<Id3v2Frame>> readId3v2Frames(ByteView frames, std::uint8_t major, bool allUnsynchronised) {
  return FrameWalk(major, allUnsynchronised).run(frames);
}

}  // namespace tw
