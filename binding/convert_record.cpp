/*
 * Carries the audio tags record across the boundary. Inbound, tagsFromJs reads the fields one
 * after another and keeps the image's bytes borrowed until take() copies them and ends the borrow.
 * Outbound, recordValues converts each present field into a RecordValues, whose `shape` notes what
 * is there. madeRecord then looks up a JavaScript function for that shape and calls it once; if
 * that yields nothing, builtRecord puts the same values together through FieldLists. Values and
 * shape must agree, since both ways of building rely on the shape to say what is present.
 */
#include "binding/convert_record.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/convert_value.h"
#include "binding/environment.h"
#include "binding/field_list.h"
#include "binding/record_keys.h"

namespace tw::binding {

namespace {

/// Runs one field's reading and stores its value, naming the field on failure.
template <class T, class Read>
bool readField(std::optional<T>& field, std::optional<CallError>& failure, const char* where, Read read) {
  // `failure` is set exactly when the result is false, so callers may join reads with `&&` and
  // dereference it after. Names gather from the inside out: a bad `no` of a track is marked
  // `ApiPosition.no`, then `ApiAudioTags.track`.
  auto value = read();
  if (!value) {
    failure = onField(std::move(value.error()), where);
    return false;
  }
  field = std::move(*value);
  return true;
}

// An absent property gives an empty optional. `{}` gives a position with neither number, which is
// kept apart from no position.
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

// Keeps the picture's texts apart from its bytes, which stay in JavaScript's buffer until
// TagsArgument::take copies them.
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

/// A record's values made in JavaScript, in slot order, and its shape. A
/// short list's strings are kept as its items, for the maker's array literal.
class RecordValues {
 public:
  /// The most values a maker is passed.
  static constexpr std::size_t kMaxArguments =
      static_cast<std::size_t>(RecordSlot::Count) + 2 * record_shape::kMaxInlineItems;

  // Gives the slot for writing but does not touch `shape`; the writer must set the slot's bit too,
  // or `arguments` and builtRecord skip the value.
  napi_value& operator[](RecordSlot slot) { return values_[static_cast<std::size_t>(slot)]; }
  napi_value at(RecordSlot slot) const { return values_[static_cast<std::size_t>(slot)]; }
  bool has(RecordSlot slot) const { return (shape & record_shape::slot(slot)) != 0; }

  /// Converts a present value into its slot; an absent one is left out.
  template <class T, class Convert>
  Expected<void> put(RecordSlot slot, std::optional<T>& field, Convert convert) {
    // Presence is what counts, not content: an empty string or a 0 is converted and passed.
    if (!field) return {};
    Expected<napi_value> value = convert(*field);
    if (!value) return std::unexpected(std::move(value.error()));
    (*this)[slot] = *value;
    shape |= record_shape::slot(slot);
    return {};
  }

  /// Converts a present list (`which` of record_shape::kListSlots): its
  /// strings as items when it is short, else one array into its slot.
  Expected<void> putList(napi_env env, std::size_t which, const std::optional<std::vector<std::string>>& list) {
    if (!list) return {};
    const RecordSlot slot = record_shape::kListSlots[which];
    shape |= record_shape::slot(slot);
    if (list->size() > record_shape::kMaxInlineItems) {
      Expected<napi_value> array = stringListToJs(env, *list);
      if (!array) return std::unexpected(std::move(array.error()));
      (*this)[slot] = *array;
      return {};
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      Expected<napi_value> text = stringToJs(env, (*list)[i]);
      if (!text) return std::unexpected(std::move(text.error()));
      items_[which][i] = *text;
    }
    // An empty list comes this way too: the slot's bit is set and the count is 0, unlike an absent
    // list, which leaves the shape alone.
    itemCounts_[which] = list->size();
    // The length is part of the shape because the maker's array literal has a fixed number of
    // items: lists of two and of three strings need different makers.
    shape |= record_shape::inlineList(which, list->size());
    return {};
  }

  /// The maker's arguments: the present values in slot order, a short list
  /// as its items. Their number.
  std::size_t arguments(std::span<napi_value, kMaxArguments> out) const {
    // The order must match the parameters of the maker chosen by the same shape. With a title, two
    // inline artists and a year present, 1 + 2 + 1 = 4 arguments go out; absent slots take no
    // place.
    std::size_t count = 0;
    for (std::size_t s = 0; s < values_.size(); ++s) {
      const auto slot = static_cast<RecordSlot>(s);
      if (!has(slot)) continue;
      if (const std::optional<std::size_t> which = listOf(slot); which && isInline(*which)) {
        for (std::size_t i = 0; i < itemCounts_[*which]; ++i) out[count++] = items_[*which][i];
      } else {
        out[count++] = values_[s];
      }
    }
    return count;
  }

  /// A present list as one array: made now from its items when they were
  /// kept for the maker.
  Expected<napi_value> listArray(napi_env env, std::size_t which) const {
    // The list must be present; builtRecord checks that first. A long list is already an array in
    // its slot and is returned as it is.
    const RecordSlot slot = record_shape::kListSlots[which];
    if (!isInline(which)) return at(slot);
    napi_value array = nullptr;
    napi_status status = napi_create_array_with_length(env, itemCounts_[which], &array);
    if (status != napi_ok) return callError(status, "Failed to create napi Array");
    for (std::size_t i = 0; i < itemCounts_[which]; ++i) {
      status = napi_set_element(env, array, static_cast<std::uint32_t>(i), items_[which][i]);
      if (status != napi_ok) return callError(status, "Failed to set element with index `" + std::to_string(i) + "`");
    }
    return array;
  }

  // Holds which slots are present, whether a track or disc object exists, and the lengths of
  // inline lists. The maker is chosen by this word, so values changed without it would reach the
  // maker as wrong arguments.
  std::uint32_t shape = 0;

 private:
  static std::optional<std::size_t> listOf(RecordSlot slot) {
    for (std::size_t which = 0; which < record_shape::kListSlots.size(); ++which)
      if (record_shape::kListSlots[which] == slot) return which;
    return std::nullopt;
  }
  bool isInline(std::size_t which) const { return record_shape::inlineItems(shape, which).has_value(); }

  // Node-API handles, null where nothing was put, which includes inline lists. They are valid only
  // while the handle scope they were made in is open, so a RecordValues must not be kept past the
  // call.
  std::array<napi_value, static_cast<std::size_t>(RecordSlot::Count)> values_{};
  // The first index is 0 for the artists and 1 for the album artists, as recordValues and
  // builtRecord number them.
  std::array<std::array<napi_value, record_shape::kMaxInlineItems>, 2> items_{};
  std::array<std::size_t, 2> itemCounts_{};
};

/// Makes every value of the record, field by field in field order.
Expected<RecordValues> recordValues(napi_env env, ApiAudioTags& tags) {
  RecordValues v;
  auto text = [&](const std::string& t) { return stringToJs(env, t); };
  auto number = [&](std::uint32_t n) { return uint32ToJs(env, n); };
  // The track or disc gets its own bit because both its numbers may be absent: such a position
  // still has to come out as an object and not vanish.
  auto position = [&](std::optional<ApiPosition>& p, RecordSlot no, RecordSlot of, std::uint32_t bit) -> Expected<void> {
    if (!p) return {};
    v.shape |= bit;
    if (auto put = v.put(no, p->no, number); !put) return put;
    return v.put(of, p->of, number);
  };
  // The bytes are moved into a buffer, so the record's image data is spent after this. `data` is
  // not optional, so its slot and bit are set by hand.
  auto image = [&](std::optional<ApiImage>& i) -> Expected<void> {
    if (!i) return {};
    auto data = bufferToJs(env, std::move(i->data));
    if (!data) return std::unexpected(std::move(data.error()));
    v[RecordSlot::ImageData] = *data;
    v.shape |= record_shape::slot(RecordSlot::ImageData);
    if (auto put = v.put(RecordSlot::ImageMimeType, i->mimeType, text); !put) return put;
    return v.put(RecordSlot::ImageDescription, i->description, text);
  };
  Expected<void> done = v.put(RecordSlot::Title, tags.title, text);
  if (done) done = v.putList(env, 0, tags.artists);
  if (done) done = v.put(RecordSlot::Album, tags.album, text);
  if (done) done = v.put(RecordSlot::Year, tags.year, number);
  if (done) done = v.put(RecordSlot::Genre, tags.genre, text);
  if (done) done = position(tags.track, RecordSlot::TrackNo, RecordSlot::TrackOf, record_shape::kTrack);
  if (done) done = v.putList(env, 1, tags.albumArtists);
  if (done) done = v.put(RecordSlot::Comment, tags.comment, text);
  if (done) done = position(tags.disc, RecordSlot::DiscNo, RecordSlot::DiscOf, record_shape::kDisc);
  if (done) done = image(tags.image);
  if (!done) return std::unexpected(std::move(done.error()));
  return v;
}

/// The record made by its shape's maker: one call into JavaScript. Null when
/// there is no maker or the call fails.
napi_value madeRecord(napi_env env, const RecordValues& v) {
  napi_value maker = recordMaker(env, v.shape);
  if (maker == nullptr) return nullptr;
  napi_value undefined = nullptr;
  if (napi_get_undefined(env, &undefined) != napi_ok) return nullptr;
  std::array<napi_value, RecordValues::kMaxArguments> args{};
  const std::size_t argc = v.arguments(args);
  napi_value record = nullptr;
  if (napi_call_function(env, undefined, maker, argc, args.data(), &record) != napi_ok) {
    // The call can fail with or without a JavaScript exception. A pending one would make the
    // Node-API calls of builtRecord fail, so it is taken and dropped before the fallback.
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_value ignored = nullptr;
      napi_get_and_clear_last_exception(env, &ignored);
    }
    return nullptr;
  }
  return record;
}

/// The record built object by object with napi_define_properties, for a
/// shape without a maker.
Expected<napi_value> builtRecord(napi_env env, const RecordValues& v) {
  // Skips absent slots, so no property is made for them, not even one that holds `undefined`.
  auto add = [&](FieldList& fields, RecordKey key, RecordSlot slot) -> Expected<void> {
    if (!v.has(slot)) return {};
    return fields.add(key, v.at(slot));
  };
  auto addList = [&](FieldList& fields, RecordKey key, std::size_t which) -> Expected<void> {
    if (!v.has(record_shape::kListSlots[which])) return {};
    Expected<napi_value> array = v.listArray(env, which);
    if (!array) return std::unexpected(std::move(array.error()));
    return fields.add(key, *array);
  };
  auto nested = [&](FieldList& outer, RecordKey key,
                    std::initializer_list<std::pair<RecordKey, RecordSlot>> members) -> Expected<void> {
    FieldList fields(env);
    for (auto [k, s] : members)
      if (auto added = add(fields, k, s); !added) return added;
    auto object = fields.toObject();
    if (!object) return std::unexpected(std::move(object.error()));
    return outer.add(key, *object);
  };
  FieldList fields(env);
  Expected<void> done = add(fields, RecordKey::Title, RecordSlot::Title);
  if (done) done = addList(fields, RecordKey::Artists, 0);
  if (done) done = add(fields, RecordKey::Album, RecordSlot::Album);
  if (done) done = add(fields, RecordKey::Year, RecordSlot::Year);
  if (done) done = add(fields, RecordKey::Genre, RecordSlot::Genre);
  if (done && (v.shape & record_shape::kTrack))
    done = nested(fields, RecordKey::Track, {{RecordKey::No, RecordSlot::TrackNo}, {RecordKey::Of, RecordSlot::TrackOf}});
  if (done) done = addList(fields, RecordKey::AlbumArtists, 1);
  if (done) done = add(fields, RecordKey::Comment, RecordSlot::Comment);
  if (done && (v.shape & record_shape::kDisc))
    done = nested(fields, RecordKey::Disc, {{RecordKey::No, RecordSlot::DiscNo}, {RecordKey::Of, RecordSlot::DiscOf}});
  // The image has no bit of its own; its data slot stands for it, as recordValues fills that slot
  // for each image.
  if (done && v.has(RecordSlot::ImageData)) {
    done = nested(fields, RecordKey::Image,
                  {{RecordKey::Data, RecordSlot::ImageData},
                   {RecordKey::MimeType, RecordSlot::ImageMimeType},
                   {RecordKey::Description, RecordSlot::ImageDescription}});
  }
  if (!done) return std::unexpected(std::move(done.error()));
  return fields.toObject();
}

}  // namespace

// To be called once, since it moves `tags` away. The image's bytes join its texts here, completing
// what tagsFromJs left empty.
ApiAudioTags TagsArgument::take() {
  if (imageData && tags.image) {
    // The view reads JavaScript's memory, so the copy has to be done before doneReading ends the
    // borrow.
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
  // Fields are read in this order and `&&` stops at the first failure, so later getters do not run
  // and `failure` holds one error.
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
  // The image is split: its texts go into the tags with empty data, its borrowed buffer beside
  // them. Both are set or neither is, so take() has a place for the bytes.
  if (image) {
    t.image = std::move(image->image);
    argument.imageData.emplace(std::move(image->data));
  }
  return argument;
}

Expected<napi_value> tagsToJs(napi_env env, ApiAudioTags tags) {
  auto values = recordValues(env, tags);
  if (!values) return std::unexpected(std::move(values.error()));
  // Both ways use the same converted values. Converting again would not work, as recordValues has
  // already moved the image's bytes out of `tags`.
  if (napi_value record = madeRecord(env, *values)) return record;
  return builtRecord(env, *values);
}

}  // namespace tw::binding
