#include "binding/record_keys.h"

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
  for (std::size_t i = 0; i < refs_.size(); ++i) {
    napi_value name = makeName(env, static_cast<RecordKey>(i));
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
