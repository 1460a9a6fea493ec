#pragma once
// The `ApiAudioTags` record between a JavaScript object and its native form.

#include <node_api.h>

#include <optional>

#include "binding/call_error.h"
#include "binding/js_buffer.h"
#include "src/util/api_record.h"

namespace tw::binding {

/// The tags argument of a write: the record, with the image's bytes still in
/// the caller's Buffer until the task takes them.
struct TagsArgument {
  /// Every field but `image.data`, which stays empty here.
  ApiAudioTags tags;
  /// The Buffer of `image.data`; present exactly when `tags.image` is.
  std::optional<BorrowedBuffer> imageData;

  /// The record with the image's bytes copied in; the Buffer is no longer
  /// read from then on, and its reference stays in `imageData`.
  ApiAudioTags take();
};

/// Reads the ten fields in order. The first failure stops; its message gets
/// " on ApiAudioTags.<field>" (and " on ApiPosition.<field>" or " on
/// ApiImage.<field>" before it for a nested one); what was read is released.
Expected<TagsArgument> tagsFromJs(napi_env env, napi_value value);

/// A new object with the present fields only, in field order.
Expected<napi_value> tagsToJs(napi_env env, ApiAudioTags tags);

}  // namespace tw::binding
