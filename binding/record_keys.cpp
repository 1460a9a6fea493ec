/*
 * Supplies what is needed to build JavaScript objects quickly: property names kept as references,
 * and generated functions that return a whole object literal from their arguments.
 * RecordKeys::create fills the names, and get makes a fresh string where none could be kept.
 * Makers are compiled on first request through keptMaker, which files each one under its shape or
 * key list and records a failure as null. References belong to the environment that made them, so
 * release has to run with that same env.
 */
#include "binding/record_keys.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

namespace tw::binding {

namespace {

// Indexed by the numeric value of RecordKey, so the order must match the enumeration. A missing
// name would still compile and leave an empty view at the end. The entries are literals and so
// null-terminated, which create needs because it passes data() without a length.
constexpr std::array<std::string_view, static_cast<std::size_t>(RecordKey::Count)> kNames{
    "title", "artists", "album", "year", "genre", "track", "albumArtists", "comment", "disc", "image",
    "no", "of", "data", "mimeType", "description",
    "type", "tags", "pictures", "audio", "size",
    "container", "codec", "lossless", "duration", "durationExact", "bitrate", "sampleRate", "numberOfChannels",
    "bitsPerSample"};

napi_value makeName(napi_env env, RecordKey key) {
  const std::string_view name = recordKeyName(key);
  napi_value value = nullptr;
  if (napi_create_string_utf8(env, name.data(), name.size(), &value) != napi_ok) return nullptr;
  return value;
}

// The source of a maker: a function of one parameter per value passed,
// returning the record's object literal, nested objects and lists inline.
std::string makerSource(std::uint32_t shape) {
  namespace rs = record_shape;
  auto has = [&](RecordSlot s) { return (shape & rs::slot(s)) != 0; };
  std::size_t parameters = 0;
  // Hands out v0, v1 and so on; the order of calls decides which argument lands in which property.
  auto next = [&] {
    std::string name("v");
    name.append(std::to_string(parameters++));
    return name;
  };
  // Names are quoted but not escaped, so kNames must stay free of quotes and backslashes.
  auto field = [&](std::string& out, RecordKey key, const std::string& value) {
    if (!out.empty()) out += ",";
    out += "\"";
    out += recordKeyName(key);
    out += "\":";
    out += value;
  };
  std::string fields;
  auto plain = [&](RecordKey key, RecordSlot s) {
    if (has(s)) field(fields, key, next());
  };
  // With an inline count each item takes its own parameter: after a title, two artists give
  // "artists":[v1,v2], and a count of zero gives []. Without a count the whole list is one
  // parameter.
  auto list = [&](RecordKey key, std::size_t which) {
    if (!has(rs::kListSlots[which])) return;
    const std::optional<std::size_t> items = rs::inlineItems(shape, which);
    if (!items) {
      field(fields, key, next());
      return;
    }
    std::string array("[");
    for (std::size_t i = 0; i < *items; ++i) {
      if (i > 0) array += ",";
      array += next();
    }
    array += "]";
    field(fields, key, array);
  };
  // Members continue the same numbering and absent ones are skipped: a title with both track
  // numbers gives "title":v0,"track":{"no":v1,"of":v2}.
  auto nested = [&](RecordKey key, std::initializer_list<std::pair<RecordKey, RecordSlot>> members) {
    std::string inner;
    for (auto [k, s] : members)
      if (has(s)) field(inner, k, next());
    std::string object("{");
    object.append(inner).append("}");
    field(fields, key, object);
  };
  // These calls fix both the property order and the argument order, so code that calls a maker
  // must pass its values in exactly this sequence.
  plain(RecordKey::Title, RecordSlot::Title);
  list(RecordKey::Artists, 0);
  plain(RecordKey::Album, RecordSlot::Album);
  plain(RecordKey::Year, RecordSlot::Year);
  plain(RecordKey::Genre, RecordSlot::Genre);
  if (shape & rs::kTrack) nested(RecordKey::Track, {{RecordKey::No, RecordSlot::TrackNo}, {RecordKey::Of, RecordSlot::TrackOf}});
  list(RecordKey::AlbumArtists, 1);
  plain(RecordKey::Comment, RecordSlot::Comment);
  if (shape & rs::kDisc) nested(RecordKey::Disc, {{RecordKey::No, RecordSlot::DiscNo}, {RecordKey::Of, RecordSlot::DiscOf}});
  // The data slot alone decides: without it, a MIME type or description slot takes no parameter.
  if (has(RecordSlot::ImageData)) {
    nested(RecordKey::Image, {{RecordKey::Data, RecordSlot::ImageData},
                              {RecordKey::MimeType, RecordSlot::ImageMimeType},
                              {RecordKey::Description, RecordSlot::ImageDescription}});
  }
  // Written after the fields, because only then is the number of parameters known.
  std::string params;
  for (std::size_t i = 0; i < parameters; ++i) {
    if (i > 0) params += ",";
    params += "v";
    params += std::to_string(i);
  }
  std::string source("(function(");
  // The outer parentheses make this an expression, so running the script yields the function
  // itself.
  source.append(params).append("){\"use strict\";return{").append(fields).append("};})");
  return source;
}

// The source of a flat object's maker: one parameter per key, in order.
std::string objectMakerSource(std::span<const RecordKey> keys) {
  std::string params;
  std::string fields;
  // Parameter i fills keys[i]: title and year give parameters v0,v1 and the body
  // {"title":v0,"year":v1}.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) {
      params += ",";
      fields += ",";
    }
    std::string name("v");
    name.append(std::to_string(i));
    params += name;
    fields.append("\"").append(recordKeyName(keys[i])).append("\":").append(name);
  }
  std::string source("(function(");
  source.append(params).append("){\"use strict\";return{").append(fields).append("};})");
  return source;
}

napi_value compileSource(napi_env env, const std::string& source) {
  napi_value script = nullptr;
  napi_value function = nullptr;
  napi_valuetype type = napi_undefined;
  if (napi_create_string_utf8(env, source.data(), source.size(), &script) != napi_ok ||
      napi_run_script(env, script, &function) != napi_ok || napi_typeof(env, function, &type) != napi_ok ||
      type != napi_function) {
    // A script that throws leaves an exception pending, which would make later Node-API calls fail
    // and surface in JavaScript; it is cleared so that the caller sees just a null.
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_value ignored = nullptr;
      napi_get_and_clear_last_exception(env, &ignored);
    }
    return nullptr;
  }
  return function;
}

/// A kept maker, compiled from `source()` on first use; a key whose maker
/// cannot be had is remembered as such, so it is not compiled again.
template <class Key, class Source>
napi_value keptMaker(napi_env env, std::unordered_map<Key, napi_ref>& makers, const Key& key, Source source) {
  napi_value function = nullptr;
  if (auto kept = makers.find(key); kept != makers.end()) {
    if (kept->second == nullptr || napi_get_reference_value(env, kept->second, &function) != napi_ok) return nullptr;
    return function;
  }
  // Remembered failures count towards the cap too. Once it is reached, makers already kept are
  // still served, while a new key gets null without being compiled or stored.
  if (makers.size() >= RecordKeys::kMaxShapes) return nullptr;
  function = compileSource(env, source());
  napi_ref ref = nullptr;
  // A function that cannot be referenced is treated like one that did not compile, so this call
  // and later ones agree on null.
  if (function == nullptr || napi_create_reference(env, function, 1, &ref) != napi_ok) ref = nullptr;
  makers.emplace(key, ref);
  return ref != nullptr ? function : nullptr;
}

}  // namespace

std::string_view recordKeyName(RecordKey key) { return kNames[static_cast<std::size_t>(key)]; }

void RecordKeys::create(napi_env env) {
  // Property names given by their text are internalized by the engine, so
  // an object defined with them yields the very strings the engine looks
  // keys up by: setting a property then needs no lookup of its name.
  std::array<napi_property_descriptor, static_cast<std::size_t>(RecordKey::Count)> named{};
  for (std::size_t i = 0; i < named.size(); ++i) {
    named[i] = napi_property_descriptor{kNames[i].data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                        napi_default_jsproperty, nullptr};
  }
  napi_value holder = nullptr;
  napi_value undefined = nullptr;
  napi_value names = nullptr;
  std::uint32_t count = 0;
  // The steps run in order and stop at the first failure. Property names come back in definition
  // order, so element i is the name of key i. The count check rejects a list of another length,
  // such as one with an extra enumerable property inherited from Object.prototype.
  const bool internalized = napi_get_undefined(env, &undefined) == napi_ok &&
                            napi_create_object(env, &holder) == napi_ok &&
                            [&] {
                              // Filled in here because the undefined handle exists only once the
                              // first step has succeeded.
                              for (auto& d : named) d.value = undefined;
                              return napi_define_properties(env, holder, named.size(), named.data()) == napi_ok;
                            }() &&
                            napi_get_property_names(env, holder, &names) == napi_ok &&
                            napi_get_array_length(env, names, &count) == napi_ok && count == refs_.size();
  for (std::size_t i = 0; i < refs_.size(); ++i) {
    napi_value name = nullptr;
    // The fallback works per name, so one failed element does not cost the others their
    // internalized strings.
    if (!internalized || napi_get_element(env, names, static_cast<std::uint32_t>(i), &name) != napi_ok)
      name = makeName(env, static_cast<RecordKey>(i));
    if (name == nullptr || napi_create_reference(env, name, 1, &refs_[i]) != napi_ok) refs_[i] = nullptr;
  }
}

// Slots are nulled and maps emptied, so a repeated call finds nothing left to delete.
void RecordKeys::release(napi_env env) {
  for (napi_ref& ref : refs_)
    if (ref != nullptr) napi_delete_reference(env, std::exchange(ref, nullptr));
  for (auto& [shape, ref] : makers_)
    if (ref != nullptr) napi_delete_reference(env, ref);
  makers_.clear();
  for (auto& [keys, ref] : objectMakers_)
    if (ref != nullptr) napi_delete_reference(env, ref);
  objectMakers_.clear();
  for (auto& [id, ref] : listsObjectMaker_)
    if (ref != nullptr) napi_delete_reference(env, ref);
  listsObjectMaker_.clear();
}

napi_value RecordKeys::maker(napi_env env, std::uint32_t shape) {
  return keptMaker(env, makers_, shape, [&] { return makerSource(shape); });
}

napi_value RecordKeys::objectMaker(napi_env env, std::span<const RecordKey> keys) {
  std::string id;
  id.reserve(keys.size());
  // One char per key, in order, makes the map key: title,year and year,title get separate makers.
  // This stays unique while RecordKey has at most 256 values.
  for (RecordKey key : keys) id.push_back(static_cast<char>(key));
  return keptMaker(env, objectMakers_, id, [&] { return objectMakerSource(keys); });
}

napi_value RecordKeys::listsObjectMaker(napi_env env) {
  // Arguments come in runs of name, item count, items. For ("artists",2,"A","B","genre",0) the
  // first run reads a[2] and a[3] and moves i to 4; the second adds an empty list and ends at 6. A
  // single maker serves all inputs, hence the constant map key 0.
  return keptMaker(env, listsObjectMaker_, std::uint32_t{0}, [] {
    return std::string(
        "(function(){\"use strict\";const a=arguments,o={};let i=0;"
        "while(i<a.length){const k=a[i],n=a[i+1],l=new Array(n);"
        "for(let j=0;j<n;j++)l[j]=a[i+2+j];o[k]=l;i+=2+n;}return o;})");
  });
}

napi_value RecordKeys::get(napi_env env, RecordKey key) const {
  const napi_ref ref = refs_[static_cast<std::size_t>(key)];
  napi_value value = nullptr;
  if (ref != nullptr && napi_get_reference_value(env, ref, &value) == napi_ok && value != nullptr) return value;
  return makeName(env, key);
}

}  // namespace tw::binding
