#pragma once
// The property names of the records a call resolves with, made once per
// environment and kept by strong references, so that a record's keys are not
// made anew for every call.

#include <node_api.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace tw::binding {

/// Every property name of a resolved record, its position and its image.
enum class RecordKey : std::size_t {
  Title, Artists, Album, Year, Genre, Track, AlbumArtists, Comment, Disc, Image,
  No, Of, Data, MimeType, Description,
  Count
};

/// The name of a key as JavaScript sees it.
std::string_view recordKeyName(RecordKey key);

class RecordKeys {
 public:
  /// Makes every key of the environment; a key that cannot be made is left
  /// out and made per use instead.
  void create(napi_env env);
  /// Drops the references; JavaScript thread of the environment, as it goes.
  void release(napi_env env);
  /// The key's string, or null when it cannot be had.
  napi_value get(napi_env env, RecordKey key) const;

 private:
  std::array<napi_ref, static_cast<std::size_t>(RecordKey::Count)> refs_{};
};

}  // namespace tw::binding
