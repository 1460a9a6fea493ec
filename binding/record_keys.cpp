#include "binding/record_keys.h"

#include <cstdint>
#include <utility>

namespace tw::binding {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(RecordKey::Count)> kNames{
    "title", "artists", "album", "year", "genre", "track", "albumArtists", "comment", "disc", "image",
    "no", "of", "data", "mimeType", "description"};

napi_value makeName(napi_env env, RecordKey key) {
  const std::string_view name = recordKeyName(key);
  napi_value value = nullptr;
  if (napi_create_string_utf8(env, name.data(), name.size(), &value) != napi_ok) return nullptr;
  return value;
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
  const bool internalized = napi_get_undefined(env, &undefined) == napi_ok &&
                            napi_create_object(env, &holder) == napi_ok &&
                            [&] {
                              for (auto& d : named) d.value = undefined;
                              return napi_define_properties(env, holder, named.size(), named.data()) == napi_ok;
                            }() &&
                            napi_get_property_names(env, holder, &names) == napi_ok &&
                            napi_get_array_length(env, names, &count) == napi_ok && count == refs_.size();
  for (std::size_t i = 0; i < refs_.size(); ++i) {
    napi_value name = nullptr;
    if (!internalized || napi_get_element(env, names, static_cast<std::uint32_t>(i), &name) != napi_ok)
      name = makeName(env, static_cast<RecordKey>(i));
    if (name == nullptr || napi_create_reference(env, name, 1, &refs_[i]) != napi_ok) refs_[i] = nullptr;
  }
}

void RecordKeys::release(napi_env env) {
  for (napi_ref& ref : refs_)
    if (ref != nullptr) napi_delete_reference(env, std::exchange(ref, nullptr));
}

napi_value RecordKeys::get(napi_env env, RecordKey key) const {
  const napi_ref ref = refs_[static_cast<std::size_t>(key)];
  napi_value value = nullptr;
  if (ref != nullptr && napi_get_reference_value(env, ref, &value) == napi_ok && value != nullptr) return value;
  return makeName(env, key);
}

}  // namespace tw::binding
