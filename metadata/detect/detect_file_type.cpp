// Recognising a file's type from its first bytes. The signature tests follow
// one fixed table; a file none of them names may still be a raw MPEG or ADTS
// stream, found by a bounded frame-sync search. A frame sync counts only when
// it starts a frame that the next frame (or the end of the data) confirms, so
// images and compressed files, full of 0xFF bytes, are not taken for audio.

#include <cstddef>
#include <cstdint>

#include "metadata/containers/matroska/ebml.h"
#include "metadata/core/byte_view.h"
#include "metadata/detect/frame_sync.h"
#include "metadata/metadata.h"
#include "metadata/tags/asf/asf_guid.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

/// Bytes read for the signature tests.
constexpr std::size_t kHeadBytes = 36;

using T = AudioFileType;

/// What the test chosen by the first byte decided.
struct Decision {
  enum class Kind { Found, FrameAtStart, SearchNow, NextTests } kind;
  AudioFileType type = T::Mpeg;
};

constexpr Decision found(AudioFileType type) { return {Decision::Kind::Found, type}; }
constexpr Decision frameAtStart() { return {Decision::Kind::FrameAtStart}; }
constexpr Decision searchNow() { return {Decision::Kind::SearchNow}; }
constexpr Decision nextTests() { return {Decision::Kind::NextTests}; }

/// The test selected by the first byte. A test whose length condition the
/// bytes do not meet, or whose signature does not match, leaves the decision
/// to the general tests; a matching container signature with a sub-type we do
/// not handle goes straight to the frame-sync search. A frame sync at the
/// start still has to be confirmed by its frame; without that the general
/// tests decide.
Decision testByFirstByte(const ByteView& head) {
  switch (*head.u8(0)) {
    case 'M':
      if (head.size() < 3) return searchNow();
      return head.startsWith(0, "MAC") ? found(T::Ape) : nextTests();
    case 0xFF: {
      auto b1 = head.u8(1);
      return b1 && isFrameSync(0xFF, *b1) ? frameAtStart() : nextTests();
    }
    case 'F':
      if (head.size() >= 16 && head.startsWith(0, "FRM8")) return head.startsWith(12, "DSD ") ? found(T::Dsdiff) : searchNow();
      if (head.size() < 12 || !head.startsWith(0, "FORM")) return nextTests();
      if (head.startsWith(8, "AIFF") || head.startsWith(8, "AIFC")) return found(T::Aiff);
      return searchNow();
    case 'D':
      return head.size() >= 4 && head.startsWith(0, "DSD ") ? found(T::Dsf) : nextTests();
    case 'T':
      return head.size() >= 4 && head.startsWith(0, "TTA1") ? found(T::TrueAudio) : nextTests();
    case 'O':
      if (head.size() < 36 || !head.startsWith(0, "OggS")) return nextTests();
      // The first packet's identification header starts at byte 28 of a
      // first page with a single segment.
      if (head.startsWith(29, "vorbis")) return found(T::Vorbis);
      if (head.startsWith(28, "OpusHead")) return found(T::Opus);
      if (head.startsWith(28, "Speex   ")) return found(T::Speex);
      return searchNow();
    case 'f':
      return head.size() >= 4 && head.startsWith(0, "fLaC") ? found(T::Flac) : nextTests();
    case 'R':
      if (head.size() < 12 || !head.startsWith(0, "RIFF")) return nextTests();
      return head.startsWith(8, "WAVE") ? found(T::Wav) : searchNow();
    case 'w':
      return head.size() >= 4 && head.startsWith(0, "wvpk") ? found(T::WavPack) : nextTests();
    case 0x30:
      return isGuidAt(head, 0, kAsfHeaderObject) ? found(T::Asf) : nextTests();
    default:
      return nextTests();
  }
}

/// An EBML header: Matroska when its DocType is "matroska" or "webm";
/// another EBML document goes straight to the frame-sync search.
Result<std::optional<AudioFileType>> afterEbmlHeader(const ByteSource& source) {
  auto docType = ebml::docType(source);
  if (!docType) return std::unexpected(docType.error());
  if (*docType == "matroska" || *docType == "webm") return T::Matroska;
  return searchFrameSync(source, 0);
}

/// What follows a leading ID3v2 tag: only the types that are known to be
/// preceded by one are looked for, then frame sync.
Result<std::optional<AudioFileType>> afterId3v2(const ByteSource& source, const ByteView& head) {
  const std::uint64_t tagEnd = 10 + std::uint64_t{parseId3v2Header(head)->size};  // a footer is not counted
  // The tag is read next: one read for it and the bytes behind it.
  source.prefetch(0, tagEnd + kFrameSyncWindow);
  auto window = source.readUpTo(tagEnd, kFrameSyncWindow);
  if (!window) return std::unexpected(window.error());
  ByteView after(*window);
  if (after.startsWith(0, "MAC")) return T::Ape;
  if (after.startsWith(0, "fLaC")) return T::Flac;
  if (after.startsWith(0, "MPCK") || after.startsWith(0, "MP+")) return T::Mpc;
  if (after.startsWith(0, "TTA1")) return T::TrueAudio;
  return searchFrameSyncIn(source, tagEnd, *window);
}

}  // namespace

Result<std::optional<AudioFileType>> detectFileType(const ByteSource& source) {
  auto headBytes = source.readUpTo(0, kHeadBytes);
  if (!headBytes) return std::unexpected(headBytes.error());
  if (headBytes->empty()) return std::nullopt;
  const ByteView head(*headBytes);

  if (head.startsWith(0, "\x1A\x45\xDF\xA3")) return afterEbmlHeader(source);
  const Decision d = testByFirstByte(head);
  if (d.kind == Decision::Kind::Found) return d.type;
  if (d.kind == Decision::Kind::SearchNow) return searchFrameSync(source, 0);
  if (d.kind == Decision::Kind::FrameAtStart) {
    auto frame = confirmedFrameAt(source, 0);
    if (!frame) return std::unexpected(frame.error());
    if (*frame) return (*frame)->type;
  }

  if (head.size() >= 8 && head.startsWith(4, "ftyp")) return T::Mp4;
  if (head.startsWith(0, "MPCK") || head.startsWith(0, "MP+")) return T::Mpc;
  if (head.size() >= 10 && head.startsWith(0, "ID3")) return afterId3v2(source, head);
  return searchFrameSync(source, 0);
}

}  // namespace tw
