/*
 * Converts between JavaScript values and the C++ records of the whole-tag functions, in both
 * directions. Inbound, readOptionsFromJs and patchFromJs read properties, check them and copy what
 * they need, so the results hold no JavaScript handles. Outbound, metadataToJs makes the tags, the
 * pictures and the audio part separately and joins them through a FieldList. A failure travels up
 * as the error of an Expected and ends the conversion. The exception is the one-call way of making
 * the tags object, whose failure only leads to building it property by property.
 */
#include "binding/convert_metadata.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "binding/convert_value.h"
#include "binding/environment.h"
#include "binding/field_list.h"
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

// A hole in a sparse array reads as `undefined`, not as a failure; the conversion applied to the
// element then decides. A getter that throws arrives here as a failing status.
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

// Accepts space (0x20) to `~` (0x7E) and refuses the empty key. A byte of a multi-byte UTF-8
// character is refused whether `char` is signed or not: 0xC3 is either -61, below 0x20, or 195,
// above 0x7E.
bool isPrintableAscii(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Changes only `a` to `z`, by arithmetic and so without regard to the locale: `t` is 116, and 116
// - 97 + 65 = 84 is `T`, which makes `title` into `TITLE`. Names starting with `----:` return
// early because their letter case is kept.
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
  // `null` gives an empty list, so the key stays in the patch with no values, unlike a key that
  // was not given at all.
  if (*type == napi_null) return std::vector<std::string>();
  auto array = isArray(env, value);
  if (!array) return std::unexpected(std::move(array.error()));
  // A single value becomes a list of one, so the patch has one form for both: `"A"` and `["A"]`
  // each give one string.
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

// Makes one entry per property, in the order JavaScript lists them. Entries are not merged: an
// object with both `title` and `TITLE` gives two entries named `TITLE`.
Expected<std::vector<std::pair<std::string, std::vector<std::string>>>> patchTagsFromJs(napi_env env, napi_value tags) {
  napi_value names = nullptr;
  // Own, enumerable, string-named properties only, so nothing inherited from a prototype becomes a
  // tag. Numeric names are asked for as strings because each name goes through stringFromJs: the
  // property `7` comes back as `"7"`.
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
    // Looked up by the name as JavaScript gave it, since the upper-case form may not exist on the
    // object.
    status = napi_get_property(env, tags, *name, &value);
    if (status != napi_ok) return callError(status, "Failed to get property with field `" + *key + "`");
    auto values = valuesFromJs(env, value);
    if (!values) return std::unexpected(onField(std::move(values.error()), "MetadataPatch.tags." + *key));
    // The key is moved and changed to upper case only here: the messages above quote it as the
    // caller wrote it.
    out.emplace_back(normalisedKey(std::move(*key)), std::move(*values));
  }
  return out;
}

// Reads the required `data` and `type`, then the optional `mimeType` and `description`, and only
// then touches the bytes. Property reads can run getters, which are JavaScript and could alter the
// buffer, so the copy comes after the last of them.
Expected<TagPicture> pictureFromJs(napi_env env, napi_value value) {
  auto dataValue = readProperty(env, value, "data");
  if (!dataValue) return std::unexpected(onField(std::move(dataValue.error()), "Picture.data"));
  if (!*dataValue) return callError(CallStatus::InvalidArg, "Missing field `data`");
  auto data = BorrowedBuffer::fromJs(env, **dataValue);
  if (!data) return std::unexpected(onField(std::move(data.error()), "Picture.data"));
  auto type = readOptionalUint32(env, value, "type");
  if (!type) return std::unexpected(onField(std::move(type.error()), "Picture.type"));
  if (!*type) return callError(CallStatus::InvalidArg, "Missing field `type`");
  // The range also makes the narrowing to one byte below lossless.
  if (**type > 20) return callError(CallStatus::InvalidArg, "Picture type must be 0 to 20 on Picture.type");
  auto mimeType = readOptionalString(env, value, "mimeType");
  if (!mimeType) return std::unexpected(onField(std::move(mimeType.error()), "Picture.mimeType"));
  auto description = readOptionalString(env, value, "description");
  if (!description) return std::unexpected(onField(std::move(description.error()), "Picture.description"));
  TagPicture picture;
  const ByteSpan bytes = data->bytes();
  picture.data.assign(bytes.begin(), bytes.end());
  // `bytes` views memory that JavaScript owns, so the copy must be finished before the borrow is
  // ended here.
  data->doneReading();
  picture.pictureType = static_cast<std::uint8_t>(**type);
  picture.mimeType = choosePictureMimeType(picture.data, *mimeType);
  if (*description && !(*description)->empty()) picture.description = std::move(**description);
  return picture;
}

// Unlike the values of a tag, a lone picture is not accepted in place of a list. One bad picture
// fails the whole list.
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

/// The tags object made by one call of the environment's lists maker, when
/// its names and values are at most this many arguments.
constexpr std::size_t kMaxMakerArguments = 256;

/// The tags object in one call of the lists maker; null when there is none,
/// the tags are too many, or a value cannot be made (the caller then builds
/// it property by property).
napi_value madePropertyValues(napi_env env, const PropertyValues& tags) {
  std::size_t argc = 0;
  // Each tag takes its name, its number of values and the values themselves. `TITLE` with one
  // value and `ARTIST` with two need (2 + 1) + (2 + 2) = 7 arguments, sent as TITLE, 1, a, ARTIST,
  // 2, b, c.
  for (const auto& [key, values] : tags) argc += 2 + values.size();
  // This limit also keeps the writes to `args` inside its fixed array; `at` ends equal to `argc`.
  napi_value maker = argc <= kMaxMakerArguments ? listsObjectMaker(env) : nullptr;
  if (maker == nullptr) return nullptr;
  std::array<napi_value, kMaxMakerArguments> args{};
  std::size_t at = 0;
  for (const auto& [key, values] : tags) {
    auto name = stringToJs(env, key);
    auto count = uint32ToJs(env, static_cast<std::uint32_t>(values.size()));
    if (!name || !count) return nullptr;
    args[at++] = *name;
    args[at++] = *count;
    for (const std::string& value : values) {
      auto text = stringToJs(env, value);
      if (!text) return nullptr;
      args[at++] = *text;
    }
  }
  napi_value undefined = nullptr;
  napi_value object = nullptr;
  if (napi_get_undefined(env, &undefined) != napi_ok ||
      napi_call_function(env, undefined, maker, argc, args.data(), &object) != napi_ok) {
    // A pending exception would make later Node-API calls fail, so it is cleared to let the caller
    // build the object the other way.
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  return object;
}

Expected<napi_value> propertyValuesToJs(napi_env env, const PropertyValues& tags) {
  if (napi_value made = madePropertyValues(env, tags)) return made;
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

// The picture is not const because its bytes are moved into the JavaScript buffer. `done` keeps
// the first failure: the steps after it are skipped and it is returned at the end.
Expected<napi_value> pictureToJs(napi_env env, MetadataPicture& picture) {
  FieldList fields(env);
  Expected<void> done = fields.add(RecordKey::Type, uint32ToJs(env, picture.type));
  if (done && picture.mimeType) done = fields.add(RecordKey::MimeType, stringToJs(env, *picture.mimeType));
  if (done && picture.description) done = fields.add(RecordKey::Description, stringToJs(env, *picture.description));
  if (done && picture.data) done = fields.add(RecordKey::Data, bufferToJs(env, std::move(*picture.data)));
  // Given even when the bytes are left out. A double holds whole numbers exactly up to 2^53, so a
  // size past 32 bits is not cut.
  if (done) done = fields.add(RecordKey::Size, numberToJs(env, static_cast<double>(picture.size)));
  if (!done) return std::unexpected(std::move(done.error()));
  return fields.toObject();
}

Expected<napi_value> audioToJs(napi_env env, const AudioProperties& audio) {
  FieldList fields(env);
  Expected<void> done = fields.add(RecordKey::Container, stringToJs(env, audio.container));
  if (done && !audio.codec.empty()) done = fields.add(RecordKey::Codec, stringToJs(env, audio.codec));
  if (done) done = fields.add(RecordKey::Lossless, booleanToJs(env, audio.lossless));
  // `durationExact` qualifies the duration, so the two appear together or not at all.
  if (done && audio.duration) {
    done = fields.add(RecordKey::Duration, numberToJs(env, *audio.duration));
    if (done) done = fields.add(RecordKey::DurationExact, booleanToJs(env, audio.durationExact));
  }
  // Pointers, so that one loop can test and add the four optionals without copying them. The test
  // is for presence, so a present 0 is still added.
  const std::pair<RecordKey, const std::optional<std::uint32_t>*> numbers[] = {
      {RecordKey::Bitrate, &audio.bitrate},
      {RecordKey::SampleRate, &audio.sampleRate},
      {RecordKey::NumberOfChannels, &audio.numberOfChannels},
      {RecordKey::BitsPerSample, &audio.bitsPerSample},
  };
  for (const auto& [key, number] : numbers)
    if (done && *number) done = fields.add(key, uint32ToJs(env, **number));
  if (!done) return std::unexpected(std::move(done.error()));
  return fields.toObject();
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
    // No coercion: a value such as 0 or `"false"` gives a failing status, and `flag` is used only
    // after success.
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
    // An error from inside a picture may already name its field, such as `Picture.type`; this adds
    // the outer place. patchTagsFromJs names its place itself.
    if (!read) return std::unexpected(onField(std::move(read.error()), "MetadataPatch.pictures"));
    patch.pictures = std::move(*read);
  }
  return patch;
}

// Takes the record by value so that pictureToJs can move the picture bytes out of it.
Expected<napi_value> metadataToJs(napi_env env, Metadata metadata) {
  FieldList fields(env);
  Expected<void> done = fields.add(RecordKey::Type, stringToJs(env, metadata.type));
  if (done) done = fields.add(RecordKey::Tags, propertyValuesToJs(env, metadata.tags));
  if (done) {
    napi_value list = nullptr;
    const napi_status status = napi_create_array_with_length(env, metadata.pictures.size(), &list);
    if (status != napi_ok) return callError(status, "Failed to create napi Array");
    for (std::size_t i = 0; i < metadata.pictures.size(); ++i) {
      auto item = pictureToJs(env, metadata.pictures[i]);
      if (!item) return item;
      const napi_status set = napi_set_element(env, list, static_cast<std::uint32_t>(i), *item);
      if (set != napi_ok) return callError(set, "Failed to set element with index `" + std::to_string(i) + "`");
    }
    done = fields.add(RecordKey::Pictures, list);
  }
  if (done) done = fields.add(RecordKey::Audio, audioToJs(env, metadata.audio));
  if (!done) return std::unexpected(std::move(done.error()));
  return fields.toObject();
}

}  // namespace tw::binding
