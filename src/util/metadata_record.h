#pragma once
// The whole tag as the four metadata functions see it: every property of the
// primary tag under its property key, every picture, the audio properties;
// and the patch a write applies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "metadata/properties/audio_properties.h"
#include "metadata/tag_model.h"

namespace tw {

/// Property key -> values, ordered by key.
using PropertyValues = std::map<std::string, std::vector<std::string>>;

struct MetadataPicture {
  std::uint8_t type = 0;
  std::optional<std::string> mimeType;
  std::optional<std::string> description;
  /// None when the caller asked for no picture data.
  std::optional<Bytes> data;
  std::uint64_t size = 0;
};

struct Metadata {
  std::string type;
  PropertyValues tags;
  std::vector<MetadataPicture> pictures;
  AudioProperties audio;
};

struct MetadataReadOptions {
  bool pictureData = true;
};

struct MetadataPatch {
  /// Each key with its new values, in the patch's order; no values removes
  /// the key's items.
  std::vector<std::pair<std::string, std::vector<std::string>>> tags;
  /// When present, every picture of the tag is replaced by these.
  std::optional<std::vector<TagPicture>> pictures;
};

}  // namespace tw
