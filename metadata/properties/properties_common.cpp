/*
 * Gives the container readers the byte range of the audio between the edge tags, bounded reads
 * inside it, and setters that write a value to AudioProperties only after checking it. A refused
 * value leaves the field as it was, so a reader can call a setter without testing first. The
 * duration has to be set before setBitrateFromBytes, which divides by it and does nothing without
 * one.
 */
#include "metadata/properties/properties_common.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "metadata/core/byte_view.h"
#include "metadata/tags/apev2/apev2_locate.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw::props {

namespace {

constexpr std::uint64_t kId3v1Size = 128;

bool isId3v1(const Bytes& tail) { return tail.size() == kId3v1Size && ByteView(tail).startsWith(0, "TAG"); }

}  // namespace

Result<AudioSpan> edgeTagAudioSpan(const ByteSource& source) {
  AudioSpan span{0, source.size()};
  auto lead = leadingId3v2Length(source);
  if (!lead) return std::unexpected(lead.error());
  span.begin = std::min(*lead, source.size());
  // When the APE lookup succeeds, its result alone decides the end of the span; the ID3v1 check
  // below runs only when it fails.
  if (auto places = locateApeTags(source)) {
    span.end = places->atEnd ? places->atEnd->begin : places->endPoint;
    if (places->atStart && places->atStart->end > span.begin) span.begin = std::min(places->atStart->end, span.end);
  } else if (source.size() >= kId3v1Size) {
    auto tail = source.read(source.size() - kId3v1Size, kId3v1Size);
    if (!tail) return std::unexpected(tail.error());
    if (isId3v1(*tail)) span.end = source.size() - kId3v1Size;
  }
  // A leading tag length reaching past the trailing tags would put begin behind end. Begin 500
  // with end 300 becomes the empty span [500, 500).
  span.end = std::max(span.end, span.begin);
  return span;
}

void setDuration(AudioProperties& out, std::uint64_t samples, std::uint32_t rate, bool exact) {
  if (rate == 0) return;
  setDurationSeconds(out, static_cast<double>(samples) / rate, exact);
}

void setDurationSeconds(AudioProperties& out, double seconds, bool exact) {
  if (!std::isfinite(seconds) || seconds < 0) return;
  out.duration = seconds;
  out.durationExact = exact;
}

void setBitrateFromBytes(AudioProperties& out, std::uint64_t bytes) {
  if (!out.duration || *out.duration <= 0) return;
  const double bits = static_cast<double>(bytes) * 8 / *out.duration;
  // 1,000,000 bytes over 50 seconds give 160,000 bits per second. The range is checked before
  // llround, whose result is unspecified for a value it cannot represent.
  if (!std::isfinite(bits) || bits >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return;
  setBitrate(out, static_cast<std::uint64_t>(std::llround(bits)));
}

void setBitrate(AudioProperties& out, std::uint64_t bitsPerSecond) {
  if (bitsPerSecond == 0 || bitsPerSecond > std::numeric_limits<std::uint32_t>::max()) return;
  out.bitrate = static_cast<std::uint32_t>(bitsPerSecond);
}

Result<Bytes> window(const ByteSource& source, std::uint64_t offset, std::uint64_t n) {
  return source.readUpTo(offset, n);
}

Result<Bytes> audioWindow(const ByteSource& source, const AudioSpan& span, std::uint64_t n) {
  return window(source, span.begin, std::min(n, span.size()));
}

}  // namespace tw::props
