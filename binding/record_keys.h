#pragma once
// The property names of the records a call resolves with, made once per
// environment and kept by strong references, so that a record's keys are not
// made anew for every call; and the JavaScript functions that make a record
// of each shape from its values in one call.

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tw::binding {

/// Every property name of a resolved record, its position and its image;
/// then those of a Metadata object, its pictures and its audio properties.
enum class RecordKey : std::size_t {
  Title, Artists, Album, Year, Genre, Track, AlbumArtists, Comment, Disc, Image,
  No, Of, Data, MimeType, Description,
  Type, Tags, Pictures, Audio, Size,
  Container, Codec, Lossless, Duration, DurationExact, Bitrate, SampleRate, NumberOfChannels, BitsPerSample,
  Count
};

/// The name of a key as JavaScript sees it.
std::string_view recordKeyName(RecordKey key);

/// The values of a record, nested ones included, in the order its objects
/// define them: the arguments of a record maker.
enum class RecordSlot : std::size_t {
  Title, Artists, Album, Year, Genre, TrackNo, TrackOf, AlbumArtists, Comment, DiscNo, DiscOf,
  ImageData, ImageMimeType, ImageDescription,
  Count
};

/// Which values a record has, whether it has its track and disc objects
/// (which may be empty), and how each list is passed; an image is there
/// exactly when its data is.
///
/// A list of at most kMaxInlineItems strings is passed item by item and made
/// by the maker's array literal, which costs far less than filling an array
/// element by element; a longer one is passed as one array.
namespace record_shape {
inline constexpr std::uint32_t slot(RecordSlot s) { return std::uint32_t{1} << static_cast<std::size_t>(s); }
inline constexpr std::uint32_t kTrack = std::uint32_t{1} << static_cast<std::size_t>(RecordSlot::Count);
inline constexpr std::uint32_t kDisc = kTrack << 1;

inline constexpr std::size_t kMaxInlineItems = 8;
/// The two list slots, in field order.
inline constexpr std::array<RecordSlot, 2> kListSlots{RecordSlot::Artists, RecordSlot::AlbumArtists};
/// Four bits per list above kTrack and kDisc: 0 when the list is passed as
/// one array (or absent), else 1 + the number of items passed inline.
inline constexpr unsigned kListShift = static_cast<unsigned>(RecordSlot::Count) + 2;
inline constexpr std::uint32_t inlineList(std::size_t list, std::size_t items) {
  return static_cast<std::uint32_t>(items + 1) << (kListShift + 4 * list);
}
/// The number of items passed inline for `list`; none when it is passed whole.
inline constexpr std::optional<std::size_t> inlineItems(std::uint32_t shape, std::size_t list) {
  const std::uint32_t code = (shape >> (kListShift + 4 * list)) & 0xF;
  if (code == 0) return std::nullopt;
  return std::size_t{code - 1};
}
static_assert(kListShift + 8 <= 32 && kMaxInlineItems + 1 <= 0xF);
}  // namespace record_shape

class RecordKeys {
 public:
  /// Makes every key of the environment; a key that cannot be made is left
  /// out and made per use instead.
  void create(napi_env env);
  /// Drops the references; JavaScript thread of the environment, as it goes.
  void release(napi_env env);
  /// The key's string, or null when it cannot be had.
  napi_value get(napi_env env, RecordKey key) const;
  /// The function that returns a new record of `shape` from the values of
  /// its present slots, passed in slot order (a list passed inline as its
  /// items): an object literal, so its properties are defined in field order
  /// as napi_define_properties would define them. Compiled on first use; null
  /// when it cannot be had, or once kMaxShapes shapes are kept.
  napi_value maker(napi_env env, std::uint32_t shape);

  /// The function that returns a new object with `keys`, in this order, from
  /// one value each, passed in the same order: an object literal, as
  /// `maker` makes. Compiled on first use; null when it cannot be had, or
  /// once kMaxShapes key lists are kept.
  napi_value objectMaker(napi_env env, std::span<const RecordKey> keys);

  /// The function that returns a new object from (name, count, count values)
  /// runs, each name set (as an assignment sets it) to a new array of its
  /// values, in order. Compiled on first use; null when it cannot be had.
  napi_value listsObjectMaker(napi_env env);

  /// Shapes whose makers are kept; records of any other shape are built
  /// property by property.
  static constexpr std::size_t kMaxShapes = 128;

 private:
  std::array<napi_ref, static_cast<std::size_t>(RecordKey::Count)> refs_{};
  std::unordered_map<std::uint32_t, napi_ref> makers_;
  std::unordered_map<std::string, napi_ref> objectMakers_;  // by the keys' numbers, one byte each
  std::unordered_map<std::uint32_t, napi_ref> listsObjectMaker_;  // at most one, under key 0
};

}  // namespace tw::binding
