#include "binding/convert_value.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace tw::binding {

namespace {

const char* typeName(napi_valuetype type) {
  switch (type) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_boolean:
      return "Boolean";
    case napi_number:
      return "Number";
    case napi_string:
      return "String";
    case napi_symbol:
      return "Symbol";
    case napi_object:
      return "Object";
    case napi_function:
      return "Function";
    case napi_external:
      return "External";
    default:
      return "Unknown";  // BigInt, and any type a later host adds
  }
}

/// The text of a value that should be a string; empty when it is not.
std::string plainText(napi_env env, napi_value value) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return {};
  std::string text(length + 1, '\0');
  std::size_t copied = 0;
  if (napi_get_value_string_utf8(env, value, text.data(), text.size(), &copied) != napi_ok) return {};
  text.resize(copied);
  return text;
}

/// What the host's JSON.stringify gives for the value; empty when it gives no
/// string. A throw from it (a BigInt inside, a cycle, a throwing getter) stays
/// pending, so that exception, not the conversion message, reaches the caller.
std::string jsonText(napi_env env, napi_value value) {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value stringify = nullptr;
  napi_value result = nullptr;
  if (napi_get_global(env, &global) != napi_ok || napi_get_named_property(env, global, "JSON", &json) != napi_ok ||
      napi_get_named_property(env, json, "stringify", &stringify) != napi_ok ||
      napi_call_function(env, json, stringify, 1, &value, &result) != napi_ok) {
    return {};
  }
  return plainText(env, result);
}

/// The buffer a text is first copied into, and the bytes it must leave
/// unused for the copy to be known whole (a character takes at most four;
/// the rest is headroom).
constexpr std::size_t kShortTextBytes = 512;
constexpr std::size_t kCutMargin = 8;

/// The longest value text a conversion message shows, in characters.
constexpr std::size_t kShownCharacters = 64;

/// The value text as a message shows it: its first 64 characters (UTF-8 code
/// points), and "\u2026" when there were more.
std::string shown(std::string text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kShownCharacters) return text.substr(0, i) + "\u2026";
  }
  return text;
}

/// An object's JSON text as a message shows it. A typed array (a Buffer among
/// them) is stringified through its first 64 elements, whose text starts as
/// the whole array's does, so a large one costs no more than a small one.
std::string shownObject(napi_env env, napi_value value) {
  bool typedArray = false;
  napi_value head = value;
  napi_value subarray = nullptr;
  napi_value args[2] = {nullptr, nullptr};
  if (napi_is_typedarray(env, value, &typedArray) == napi_ok && typedArray &&
      napi_get_named_property(env, value, "subarray", &subarray) == napi_ok &&
      napi_create_uint32(env, 0, &args[0]) == napi_ok && napi_create_uint32(env, kShownCharacters, &args[1]) == napi_ok) {
    napi_value sliced = nullptr;
    if (napi_call_function(env, value, subarray, 2, args, &sliced) == napi_ok) head = sliced;
  }
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return {};
  return shown(jsonText(env, head));
}

/// The description of a value in a conversion message, or the failure of
/// `napi_typeof` (its status, an empty message).
Expected<std::string> describe(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return callError(status, "");
  switch (type) {
    case napi_boolean:
    case napi_number: {
      napi_value text = nullptr;
      std::string coerced;
      if (napi_coerce_to_string(env, value, &text) == napi_ok) coerced = plainText(env, text);
      return std::string(typeName(type)) + " " + shown(std::move(coerced)) + " ";
    }
    case napi_object:
      return "Object " + shownObject(env, value);
    case napi_function: {
      napi_value name = nullptr;
      std::string text;
      if (napi_get_named_property(env, value, "name", &name) == napi_ok) text = plainText(env, name);
      return "function " + (text.empty() ? std::string("anonymous") : shown(std::move(text))) + "(..) ";
    }
    default:
      return std::string(typeName(type));
  }
}

/// Whether every byte is below 0x80; eight at a time.
bool isAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

std::unexpected<CallError> conversionFailure(napi_env env, napi_value value, napi_status status, const char* opening) {
  auto description = describe(env, value);
  if (!description) return std::unexpected(std::move(description.error()));
  return callError(status, std::string(opening) + "`" + *description + "` into a string");
}

}  // namespace

Expected<std::string> stringFromJs(napi_env env, napi_value value) {
  // A short text (most paths and tag values) is copied in one call. The host
  // writes whole characters only, so a text it had to cut leaves at most
  // three bytes of the buffer unused: one that leaves more came whole.
  std::array<char, kShortTextBytes> shortText;
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf8(env, value, shortText.data(), shortText.size(), &copied);
  if (status != napi_ok) return conversionFailure(env, value, status, "Failed to convert JavaScript value ");
  if (copied + kCutMargin < shortText.size()) return std::string(shortText.data(), copied);

  std::size_t length = 0;
  status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return conversionFailure(env, value, status, "Failed to convert JavaScript value ");
  std::string text(length + 1, '\0');
  status = napi_get_value_string_utf8(env, value, text.data(), text.size(), &copied);
  if (status != napi_ok) return conversionFailure(env, value, status, "Failed to convert napi ");
  text.resize(copied);
  return text;
}

Expected<std::optional<napi_value>> readProperty(napi_env env, napi_value object, const char* key) {
  napi_value name = nullptr;
  napi_status status = napi_create_string_utf8(env, key, std::strlen(key), &name);
  if (status != napi_ok) return callError(status, std::string("Failed to create property key with `") + key + "`");
  napi_value value = nullptr;
  status = napi_get_property(env, object, name, &value);
  if (status != napi_ok) return callError(status, std::string("Failed to get property with field `") + key + "`");
  napi_valuetype type = napi_undefined;
  status = napi_typeof(env, value, &type);
  if (status != napi_ok) return callError(status, "");
  if (type == napi_undefined) return std::optional<napi_value>();
  return std::optional<napi_value>(value);
}

Expected<std::optional<std::string>> readOptionalString(napi_env env, napi_value object, const char* key) {
  auto value = readProperty(env, object, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::string>();
  auto text = stringFromJs(env, **value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Expected<std::optional<std::uint32_t>> readOptionalUint32(napi_env env, napi_value object, const char* key) {
  auto value = readProperty(env, object, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::uint32_t>();
  std::uint32_t number = 0;
  const napi_status status = napi_get_value_uint32(env, **value, &number);
  if (status != napi_ok) {
    napi_valuetype type = napi_undefined;
    const napi_status typeStatus = napi_typeof(env, **value, &type);
    if (typeStatus != napi_ok) return callError(typeStatus, "");
    return callError(status, std::string("Failed to convert JavaScript value `") + typeName(type) +
                                 "` into an unsigned 32-bit integer");
  }
  return std::optional<std::uint32_t>(number);
}

Expected<std::optional<std::vector<std::string>>> readOptionalStringList(napi_env env, napi_value object,
                                                                         const char* key) {
  auto value = readProperty(env, object, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::vector<std::string>>();
  napi_value array = **value;
  bool isArray = false;
  napi_status status = napi_is_array(env, array, &isArray);
  if (status != napi_ok) return callError(status, "Failed to check given napi value is array");
  if (!isArray) return callError(CallStatus::InvalidArg, "Given napi value is not an array");
  std::uint32_t length = 0;
  status = napi_get_array_length(env, array, &length);
  if (status != napi_ok) return callError(status, "Failed to get Array length");
  // No reserve: a sparse array may claim billions of elements; its first hole fails.
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    status = napi_get_element(env, array, i, &element);
    if (status != napi_ok) {
      return callError(status, "Failed to get element with index `" + std::to_string(i) + "`");
    }
    auto text = stringFromJs(env, element);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return std::optional<std::vector<std::string>>(std::move(texts));
}

Expected<napi_value> stringToJs(napi_env env, const std::string& text) {
  napi_value result = nullptr;
  // ASCII is its own Latin-1: the host copies it without decoding UTF-8.
  const napi_status status = isAscii(text) ? napi_create_string_latin1(env, text.data(), text.size(), &result)
                                           : napi_create_string_utf8(env, text.data(), text.size(), &result);
  if (status != napi_ok) return callError(status, "Failed to convert text into a napi string");
  return result;
}

Expected<napi_value> stringListToJs(napi_env env, const std::vector<std::string>& texts) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, texts.size(), &array);
  if (status != napi_ok) return callError(status, "Failed to create napi Array");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto text = stringToJs(env, texts[i]);
    if (!text) return std::unexpected(std::move(text.error()));
    status = napi_set_element(env, array, static_cast<std::uint32_t>(i), *text);
    if (status != napi_ok) return callError(status, "Failed to set element with index `" + std::to_string(i) + "`");
  }
  return array;
}

Expected<napi_value> uint32ToJs(napi_env env, std::uint32_t number) {
  napi_value result = nullptr;
  const napi_status status = napi_create_uint32(env, number, &result);
  if (status != napi_ok) return callError(status, "Failed to convert number into a napi number");
  return result;
}

}  // namespace tw::binding
