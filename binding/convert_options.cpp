/*
 * Turns the optional write options into a WriteOptions, starting from its defaults and changing
 * only what the caller gave, so each early success returns a complete value.
 */
#include "binding/convert_options.h"

#include "binding/convert_value.h"

namespace tw::binding {

Expected<WriteOptions> writeOptionsFromJs(napi_env env, napi_value value) {
  WriteOptions options;
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return callError(status, "Failed to read the write options");
  if (type == napi_undefined) return options;
  // `null` reports napi_null, not napi_object, so it fails here, while an array passes and is read
  // like other objects.
  if (type != napi_object) {
    return callError(CallStatus::ObjectExpected, "The write options must be an object such as { durable: false }");
  }
  auto durable = readProperty(env, value, "durable");
  if (!durable) return std::unexpected(std::move(durable.error()));
  if (!*durable) return options;
  bool flag = true;
  status = napi_get_value_bool(env, **durable, &flag);
  if (status != napi_ok) return callError(CallStatus::BooleanExpected, "The write option `durable` must be a boolean");
  options.durable = flag;
  return options;
}

}  // namespace tw::binding
