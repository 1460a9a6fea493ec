#pragma once
// Conversions of single JavaScript values: strings, unsigned 32-bit numbers,
// lists of strings, and the reading of one optional property.

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/call_error.h"

namespace tw::binding {

/// A JavaScript string as UTF-8 text; no coercion. A non-string fails with the
/// host's status and "Failed to convert JavaScript value `<description>` into
/// a string", the description naming the value ("Number 42 ", "Null", ...).
Expected<std::string> stringFromJs(napi_env env, napi_value value);

/// The property `key` of `object`; none when its value is `undefined` (`null`
/// is present). No type test of `object`: the host decides what it accepts.
Expected<std::optional<napi_value>> readProperty(napi_env env, napi_value object, const char* key);

/// The optional string property `key`.
Expected<std::optional<std::string>> readOptionalString(napi_env env, napi_value object, const char* key);

/// The optional number property `key`, by the host's ToUint32 (fractions cut,
/// values wrapped modulo 2^32). A non-number fails with "Failed to convert
/// JavaScript value `<type>` into an unsigned 32-bit integer".
Expected<std::optional<std::uint32_t>> readOptionalUint32(napi_env env, napi_value object, const char* key);

/// The optional array-of-strings property `key`; the first bad element stops.
Expected<std::optional<std::vector<std::string>>> readOptionalStringList(napi_env env, napi_value object,
                                                                         const char* key);

/// A new JavaScript string with exactly these UTF-8 bytes.
Expected<napi_value> stringToJs(napi_env env, const std::string& text);

/// A new JavaScript array of strings.
Expected<napi_value> stringListToJs(napi_env env, const std::vector<std::string>& texts);

/// A new JavaScript number.
Expected<napi_value> uint32ToJs(napi_env env, std::uint32_t number);

}  // namespace tw::binding
