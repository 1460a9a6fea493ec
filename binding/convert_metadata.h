#pragma once
// The whole-tag functions' arguments and result across the boundary: the read
// options, the metadata patch, and the Metadata object.

#include <node_api.h>

#include "binding/call_pipeline.h"
#include "src/util/metadata_record.h"

namespace tw::binding {

/// `{ pictureData?: boolean }`; `undefined` and `null` give the defaults.
Expected<MetadataReadOptions> readOptionsFromJs(napi_env env, napi_value value);

/// `{ tags?: { KEY: string | string[] | null }, pictures?: [...] }`. Keys are
/// printable ASCII, taken in upper case (an MP4 freeform name "----:..." as
/// given). A failure names the key, as in " on MetadataPatch.tags.TITLE".
/// Picture bytes are copied here.
Expected<MetadataPatch> patchFromJs(napi_env env, napi_value value);

/// A new `Metadata` object.
Expected<napi_value> metadataToJs(napi_env env, Metadata metadata);

/// The read options: converted at the call.
template <>
struct Argument<const MetadataReadOptions&> {
  using Held = MetadataReadOptions;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return readOptionsFromJs(env, value); }
  static const MetadataReadOptions& use(Held& held) { return held; }
  template <class Keep>
  static void letGo(Held&, Keep&&) {}
};

/// The patch: converted and its picture bytes copied at the call.
template <>
struct Argument<const MetadataPatch&> {
  using Held = MetadataPatch;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return patchFromJs(env, value); }
  static const MetadataPatch& use(Held& held) { return held; }
  template <class Keep>
  static void letGo(Held&, Keep&&) {}
};

template <>
struct ResultKind<Metadata> {
  static Expected<napi_value> toJs(napi_env env, Metadata value) { return metadataToJs(env, std::move(value)); }
};

}  // namespace tw::binding
