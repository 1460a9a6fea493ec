#pragma once
// The records exchanged with JavaScript, in native form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tw {

struct ApiPosition {
  std::optional<std::uint32_t> no;
  std::optional<std::uint32_t> of;
  bool operator==(const ApiPosition&) const = default;
};

struct ApiImage {
  Bytes data;
  std::optional<std::string> mimeType;
  std::optional<std::string> description;
  bool operator==(const ApiImage&) const = default;
};

/// Fields in the order they are read from and defined on JavaScript objects.
struct ApiAudioTags {
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> artists;
  std::optional<std::string> album;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;
  std::optional<ApiPosition> track;
  std::optional<std::vector<std::string>> albumArtists;
  std::optional<std::string> comment;
  std::optional<ApiPosition> disc;
  std::optional<ApiImage> image;
  bool operator==(const ApiAudioTags&) const = default;
};

}  // namespace tw
