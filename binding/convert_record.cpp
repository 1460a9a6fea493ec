#include "binding/convert_record.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "binding/convert_value.h"
#include "binding/environment.h"
#include "binding/record_keys.h"

namespace tw::binding {

namespace {

/// Runs one field's reading and stores its value, naming the field on failure.
template <class T, class Read>
bool readField(std::optional<T>& field, std::optional<CallError>& failure, const char* where, Read read) {
  auto value = read();
  if (!value) {
    failure = onField(std::move(value.error()), where);
    return false;
  }
  field = std::move(*value);
  return true;
}

Expected<std::optional<ApiPosition>> readPosition(napi_env env, napi_value object, const char* key) {
  auto value = readProperty(env, object, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<ApiPosition>();
  ApiPosition position;
  std::optional<CallError> failure;
  if (!readField(position.no, failure, "ApiPosition.no", [&] { return readOptionalUint32(env, **value, "no"); }) ||
      !readField(position.of, failure, "ApiPosition.of", [&] { return readOptionalUint32(env, **value, "of"); })) {
    return std::unexpected(std::move(*failure));
  }
  return std::optional<ApiPosition>(std::move(position));
}

struct ImageArgument {
  ApiImage image;  // without its data
  BorrowedBuffer data;
};

Expected<std::optional<ImageArgument>> readImage(napi_env env, napi_value object, const char* key) {
  auto value = readProperty(env, object, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<ImageArgument>();
  auto dataValue = readProperty(env, **value, "data");
  if (!dataValue) return std::unexpected(onField(std::move(dataValue.error()), "ApiImage.data"));
  if (!*dataValue) return callError(CallStatus::InvalidArg, "Missing field `data`");
  auto data = BorrowedBuffer::fromJs(env, **dataValue);
  if (!data) return std::unexpected(onField(std::move(data.error()), "ApiImage.data"));
  ApiImage image;
  std::optional<CallError> failure;
  // On a failure below, `data` is released as it goes out of scope.
  if (!readField(image.mimeType, failure, "ApiImage.mimeType",
                 [&] { return readOptionalString(env, **value, "mimeType"); }) ||
      !readField(image.description, failure, "ApiImage.description",
                 [&] { return readOptionalString(env, **value, "description"); })) {
    return std::unexpected(std::move(*failure));
  }
  return std::optional<ImageArgument>(ImageArgument{std::move(image), std::move(*data)});
}

/// The present fields of one object being made, set together in one call
/// under the environment's kept names.
class FieldList {
 public:
  explicit FieldList(napi_env env) : env_(env) {}

  /// Converts a present field and adds it; an absent one is left out.
  template <class T, class Convert>
  Expected<void> put(RecordKey key, std::optional<T>& field, Convert convert) {
    if (!field) return {};
    Expected<napi_value> value = convert(*field);
    if (!value) return std::unexpected(std::move(value.error()));
    return add(key, *value);
  }

  Expected<void> add(RecordKey key, napi_value value) {
    napi_value name = recordKey(env_, key);
    if (name == nullptr) {
      return callError(CallStatus::GenericFailure,
                       std::string("Failed to create property key with `") + std::string(recordKeyName(key)) + "`");
    }
    napi_property_descriptor& d = fields_[count_];
    d = napi_property_descriptor{nullptr, name, nullptr, nullptr, nullptr, value, napi_default_jsproperty, nullptr};
    keys_[count_++] = key;
    return {};
  }

  /// A new object holding the fields, in the order they were added.
  Expected<napi_value> toObject() {
    napi_value object = nullptr;
    napi_status status = napi_create_object(env_, &object);
    if (status != napi_ok) return callError(status, "Failed to create napi Object");
    if (count_ == 0) return object;
    status = napi_define_properties(env_, object, count_, fields_.data());
    if (status != napi_ok) {
      return callError(status,
                       std::string("Failed to set property with field `") + std::string(recordKeyName(keys_[0])) + "`");
    }
    return object;
  }

 private:
  static constexpr std::size_t kMaxFields = 10;
  napi_env env_;
  std::array<napi_property_descriptor, kMaxFields> fields_{};
  std::array<RecordKey, kMaxFields> keys_{};
  std::size_t count_ = 0;
};

Expected<napi_value> positionToJs(napi_env env, ApiPosition& position) {
  FieldList fields(env);
  auto number = [&](std::uint32_t n) { return uint32ToJs(env, n); };
  if (auto set = fields.put(RecordKey::No, position.no, number); !set) return std::unexpected(std::move(set.error()));
  if (auto set = fields.put(RecordKey::Of, position.of, number); !set) return std::unexpected(std::move(set.error()));
  return fields.toObject();
}

Expected<napi_value> imageToJs(napi_env env, ApiImage& image) {
  FieldList fields(env);
  auto data = bufferToJs(env, std::move(image.data));
  if (!data) return data;
  if (auto set = fields.add(RecordKey::Data, *data); !set) return std::unexpected(std::move(set.error()));
  auto text = [&](const std::string& t) { return stringToJs(env, t); };
  if (auto set = fields.put(RecordKey::MimeType, image.mimeType, text); !set) {
    return std::unexpected(std::move(set.error()));
  }
  if (auto set = fields.put(RecordKey::Description, image.description, text); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return fields.toObject();
}

}  // namespace

ApiAudioTags TagsArgument::take() {
  if (imageData && tags.image) {
    const ByteSpan bytes = imageData->bytes();
    tags.image->data.assign(bytes.begin(), bytes.end());
  }
  if (imageData) imageData->doneReading();
  return std::move(tags);
}

Expected<TagsArgument> tagsFromJs(napi_env env, napi_value value) {
  TagsArgument argument;
  ApiAudioTags& t = argument.tags;
  std::optional<ImageArgument> image;
  std::optional<CallError> failure;
  const bool read =
      readField(t.title, failure, "ApiAudioTags.title", [&] { return readOptionalString(env, value, "title"); }) &&
      readField(t.artists, failure, "ApiAudioTags.artists",
                [&] { return readOptionalStringList(env, value, "artists"); }) &&
      readField(t.album, failure, "ApiAudioTags.album", [&] { return readOptionalString(env, value, "album"); }) &&
      readField(t.year, failure, "ApiAudioTags.year", [&] { return readOptionalUint32(env, value, "year"); }) &&
      readField(t.genre, failure, "ApiAudioTags.genre", [&] { return readOptionalString(env, value, "genre"); }) &&
      readField(t.track, failure, "ApiAudioTags.track", [&] { return readPosition(env, value, "track"); }) &&
      readField(t.albumArtists, failure, "ApiAudioTags.albumArtists",
                [&] { return readOptionalStringList(env, value, "albumArtists"); }) &&
      readField(t.comment, failure, "ApiAudioTags.comment",
                [&] { return readOptionalString(env, value, "comment"); }) &&
      readField(t.disc, failure, "ApiAudioTags.disc", [&] { return readPosition(env, value, "disc"); }) &&
      readField(image, failure, "ApiAudioTags.image", [&] { return readImage(env, value, "image"); });
  if (!read) return std::unexpected(std::move(*failure));
  if (image) {
    t.image = std::move(image->image);
    argument.imageData.emplace(std::move(image->data));
  }
  return argument;
}

Expected<napi_value> tagsToJs(napi_env env, ApiAudioTags tags) {
  FieldList fields(env);
  auto text = [&](const std::string& t) { return stringToJs(env, t); };
  auto list = [&](const std::vector<std::string>& l) { return stringListToJs(env, l); };
  auto number = [&](std::uint32_t n) { return uint32ToJs(env, n); };
  auto position = [&](ApiPosition& p) { return positionToJs(env, p); };
  auto picture = [&](ApiImage& i) { return imageToJs(env, i); };
  Expected<void> done = fields.put(RecordKey::Title, tags.title, text);
  if (done) done = fields.put(RecordKey::Artists, tags.artists, list);
  if (done) done = fields.put(RecordKey::Album, tags.album, text);
  if (done) done = fields.put(RecordKey::Year, tags.year, number);
  if (done) done = fields.put(RecordKey::Genre, tags.genre, text);
  if (done) done = fields.put(RecordKey::Track, tags.track, position);
  if (done) done = fields.put(RecordKey::AlbumArtists, tags.albumArtists, list);
  if (done) done = fields.put(RecordKey::Comment, tags.comment, text);
  if (done) done = fields.put(RecordKey::Disc, tags.disc, position);
  if (done) done = fields.put(RecordKey::Image, tags.image, picture);
  if (!done) return std::unexpected(std::move(done.error()));
  return fields.toObject();
}

}  // namespace tw::binding
