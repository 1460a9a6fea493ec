#include "binding/convert_metadata.h"

#include <cstring>
#include <string>
#include <utility>

#include "binding/convert_value.h"
#include "binding/js_buffer.h"
#include "src/util/picture_mime_type.h"

namespace tw::binding {

namespace {

Expected<napi_valuetype> typeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return callError(status, "");
  return type;
}

Expected<bool> isArray(napi_env env, napi_value value) {
  bool array = false;
  const napi_status status = napi_is_array(env, value, &array);
  if (status != napi_ok) return callError(status, "Failed to check given napi value is array");
  return array;
}

Expected<napi_value> element(napi_env env, napi_value array, std::uint32_t index) {
  napi_value value = nullptr;
  const napi_status status = napi_get_element(env, array, index, &value);
  if (status != napi_ok) return callError(status, "Failed to get element with index `" + std::to_string(index) + "`");
  return value;
}

Expected<std::uint32_t> arrayLength(napi_env env, napi_value array) {
  std::uint32_t length = 0;
  const napi_status status = napi_get_array_length(env, array, &length);
  if (status != napi_ok) return callError(status, "Failed to get Array length");
  return length;
}

bool isPrintableAscii(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string normalisedKey(std::string key) {
  if (key.starts_with("----:")) return key;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

/// A string, a list of strings, or `null` (no values).
Expected<std::vector<std::string>> valuesFromJs(napi_env env, napi_value value) {
  auto type = typeOf(env, value);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == napi_null) return std::vector<std::string>();
  auto array = isArray(env, value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) {
    auto text = stringFromJs(env, value);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::vector<std::string>{std::move(*text)};
  }
  auto length = arrayLength(env, value);
  if (!length) return std::unexpected(std::move(length.error()));
  // No reserve: a sparse array may claim billions of elements.
  std::vector<std::string> values;
  for (std::uint32_t i = 0; i < *length; ++i) {
    auto item = element(env, value, i);
    if (!item) return std::unexpected(std::move(item.error()));
    auto text = stringFromJs(env, *item);
    if (!text) return std::unexpected(std::move(text.error()));
    values.push_back(std::move(*text));
  }
  return values;
}

Expected<std::vector<std::pair<std::string, std::vector<std::string>>>> patchTagsFromJs(napi_env env, napi_value tags) {
  napi_value names = nullptr;
  napi_status status = napi_get_all_property_names(
      env, tags, napi_key_own_only, static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
      napi_key_numbers_to_strings, &names);
  if (status != napi_ok) return callError(status, "Failed to get property names of MetadataPatch.tags");
  auto count = arrayLength(env, names);
  if (!count) return std::unexpected(std::move(count.error()));
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto name = element(env, names, i);
    if (!name) return std::unexpected(std::move(name.error()));
    auto key = stringFromJs(env, *name);
    if (!key) return std::unexpected(onField(std::move(key.error()), "MetadataPatch.tags"));
    if (!isPrintableAscii(*key))
      return callError(CallStatus::InvalidArg,
                       "Invalid key `" + *key + "`: printable ASCII expected on MetadataPatch.tags");
    napi_value value = nullptr;
    status = napi_get_property(env, tags, *name, &value);
    if (status != napi_ok) return callError(status, "Failed to get property with field `" + *key + "`");
    auto values = valuesFromJs(env, value);
    if (!values) return std::unexpected(onField(std::move(values.error()), "MetadataPatch.tags." + *key));
    out.emplace_back(normalisedKey(std::move(*key)), std::move(*values));
  }
  return out;
}

Expected<TagPicture> pictureFromJs(napi_env env, napi_value value) {
  auto dataValue = readProperty(env, value, "data");
  if (!dataValue) return std::unexpected(onField(std::move(dataValue.error()), "Picture.data"));
  if (!*dataValue) return callError(CallStatus::InvalidArg, "Missing field `data`");
  auto data = BorrowedBuffer::fromJs(env, **dataValue);
  if (!data) return std::unexpected(onField(std::move(data.error()), "Picture.data"));
  auto type = readOptionalUint32(env, value, "type");
  if (!type) return std::unexpected(onField(std::move(type.error()), "Picture.type"));
  if (!*type) return callError(CallStatus::InvalidArg, "Missing field `type`");
  if (**type > 20) return callError(CallStatus::InvalidArg, "Picture type must be 0 to 20 on Picture.type");
  auto mimeType = readOptionalString(env, value, "mimeType");
  if (!mimeType) return std::unexpected(onField(std::move(mimeType.error()), "Picture.mimeType"));
  auto description = readOptionalString(env, value, "description");
  if (!description) return std::unexpected(onField(std::move(description.error()), "Picture.description"));
  TagPicture picture;
  const ByteSpan bytes = data->bytes();
  picture.data.assign(bytes.begin(), bytes.end());
  data->doneReading();
  picture.pictureType = static_cast<std::uint8_t>(**type);
  picture.mimeType = choosePictureMimeType(picture.data, *mimeType);
  if (*description && !(*description)->empty()) picture.description = std::move(**description);
  return picture;
}

Expected<std::vector<TagPicture>> picturesFromJs(napi_env env, napi_value pictures) {
  auto array = isArray(env, pictures);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return callError(CallStatus::InvalidArg, "Given napi value is not an array");
  auto length = arrayLength(env, pictures);
  if (!length) return std::unexpected(std::move(length.error()));
  std::vector<TagPicture> out;
  for (std::uint32_t i = 0; i < *length; ++i) {
    auto item = element(env, pictures, i);
    if (!item) return std::unexpected(std::move(item.error()));
    auto picture = pictureFromJs(env, *item);
    if (!picture) return std::unexpected(std::move(picture.error()));
    out.push_back(std::move(*picture));
  }
  return out;
}

Expected<void> setField(napi_env env, napi_value object, const char* key, napi_value value) {
  const napi_status status = napi_set_named_property(env, object, key, value);
  if (status != napi_ok) return callError(status, std::string("Failed to set property with field `") + key + "`");
  return {};
}

Expected<napi_value> newObject(napi_env env) {
  napi_value object = nullptr;
  const napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return callError(status, "Failed to create napi Object");
  return object;
}

Expected<napi_value> numberToJs(napi_env env, double number) {
  napi_value result = nullptr;
  const napi_status status = napi_create_double(env, number, &result);
  if (status != napi_ok) return callError(status, "Failed to convert number into a napi number");
  return result;
}

Expected<napi_value> booleanToJs(napi_env env, bool value) {
  napi_value result = nullptr;
  const napi_status status = napi_get_boolean(env, value, &result);
  if (status != napi_ok) return callError(status, "Failed to create napi boolean");
  return result;
}

/// Sets the converted value, or passes on the conversion's failure.
Expected<void> put(napi_env env, napi_value object, const char* key, Expected<napi_value> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return setField(env, object, key, *value);
}

Expected<napi_value> propertyValuesToJs(napi_env env, const PropertyValues& tags) {
  auto object = newObject(env);
  if (!object) return object;
  for (const auto& [key, values] : tags) {
    auto list = stringListToJs(env, values);
    if (!list) return list;
    auto name = stringToJs(env, key);
    if (!name) return name;
    const napi_status status = napi_set_property(env, *object, *name, *list);
    if (status != napi_ok) return callError(status, "Failed to set property with field `" + key + "`");
  }
  return object;
}

Expected<napi_value> pictureToJs(napi_env env, MetadataPicture& picture) {
  auto object = newObject(env);
  if (!object) return object;
  Expected<void> done = put(env, *object, "type", uint32ToJs(env, picture.type));
  if (done && picture.mimeType) done = put(env, *object, "mimeType", stringToJs(env, *picture.mimeType));
  if (done && picture.description) done = put(env, *object, "description", stringToJs(env, *picture.description));
  if (done && picture.data) done = put(env, *object, "data", bufferToJs(env, std::move(*picture.data)));
  if (done) done = put(env, *object, "size", numberToJs(env, static_cast<double>(picture.size)));
  if (!done) return std::unexpected(std::move(done.error()));
  return object;
}

Expected<napi_value> audioToJs(napi_env env, const AudioProperties& audio) {
  auto object = newObject(env);
  if (!object) return object;
  const napi_value o = *object;
  Expected<void> done = put(env, o, "container", stringToJs(env, audio.container));
  if (done && !audio.codec.empty()) done = put(env, o, "codec", stringToJs(env, audio.codec));
  if (done) done = put(env, o, "lossless", booleanToJs(env, audio.lossless));
  if (done && audio.duration) {
    done = put(env, o, "duration", numberToJs(env, *audio.duration));
    if (done) done = put(env, o, "durationExact", booleanToJs(env, audio.durationExact));
  }
  const std::pair<const char*, const std::optional<std::uint32_t>*> numbers[] = {
      {"bitrate", &audio.bitrate},
      {"sampleRate", &audio.sampleRate},
      {"numberOfChannels", &audio.numberOfChannels},
      {"bitsPerSample", &audio.bitsPerSample},
  };
  for (const auto& [key, number] : numbers)
    if (done && *number) done = put(env, o, key, uint32ToJs(env, **number));
  if (!done) return std::unexpected(std::move(done.error()));
  return object;
}

}  // namespace

Expected<MetadataReadOptions> readOptionsFromJs(napi_env env, napi_value value) {
  MetadataReadOptions options;
  auto type = typeOf(env, value);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == napi_undefined || *type == napi_null) return options;
  auto pictureData = readProperty(env, value, "pictureData");
  if (!pictureData) return std::unexpected(std::move(pictureData.error()));
  if (*pictureData) {
    bool flag = true;
    const napi_status status = napi_get_value_bool(env, **pictureData, &flag);
    if (status != napi_ok)
      return callError(status, "Failed to convert JavaScript value into a boolean on ReadOptions.pictureData");
    options.pictureData = flag;
  }
  return options;
}

Expected<MetadataPatch> patchFromJs(napi_env env, napi_value value) {
  MetadataPatch patch;
  auto tags = readProperty(env, value, "tags");
  if (!tags) return std::unexpected(std::move(tags.error()));
  if (*tags) {
    auto read = patchTagsFromJs(env, **tags);
    if (!read) return std::unexpected(std::move(read.error()));
    patch.tags = std::move(*read);
  }
  auto pictures = readProperty(env, value, "pictures");
  if (!pictures) return std::unexpected(std::move(pictures.error()));
  if (*pictures) {
    auto read = picturesFromJs(env, **pictures);
    if (!read) return std::unexpected(onField(std::move(read.error()), "MetadataPatch.pictures"));
    patch.pictures = std::move(*read);
  }
  return patch;
}

Expected<napi_value> metadataToJs(napi_env env, Metadata metadata) {
  auto object = newObject(env);
  if (!object) return object;
  const napi_value o = *object;
  Expected<void> done = put(env, o, "type", stringToJs(env, metadata.type));
  if (done) done = put(env, o, "tags", propertyValuesToJs(env, metadata.tags));
  if (done) {
    napi_value list = nullptr;
    const napi_status status = napi_create_array_with_length(env, metadata.pictures.size(), &list);
    if (status != napi_ok) return callError(status, "Failed to create napi Array");
    for (std::size_t i = 0; done && i < metadata.pictures.size(); ++i) {
      MetadataPicture& picture = metadata.pictures[i];
      auto item = pictureToJs(env, picture);
      if (!item) return item;
      const napi_status set = napi_set_element(env, list, static_cast<std::uint32_t>(i), *item);
      if (set != napi_ok) return callError(set, "Failed to set element with index `" + std::to_string(i) + "`");
    }
    if (done) done = setField(env, o, "pictures", list);
  }
  if (done) done = put(env, o, "audio", audioToJs(env, metadata.audio));
  if (!done) return std::unexpected(std::move(done.error()));
  return object;
}

}  // namespace tw::binding
