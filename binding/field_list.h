#pragma once
// The fields of one object being made, under the environment's kept property
// names: the object is made by one call of the environment's maker for its
// keys (an object literal), which costs a fraction of defining its properties
// one by one (napi_define_properties, the fallback).

#include <node_api.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "binding/call_error.h"
#include "binding/environment.h"
#include "binding/record_keys.h"

namespace tw::binding {

class FieldList {
 public:
  explicit FieldList(napi_env env) : env_(env) {}

  /// Converts a present field and adds it; an absent one is left out.
  template <class T, class Convert>
  Expected<void> put(RecordKey key, std::optional<T>& field, Convert convert) {
    if (!field) return {};
    Expected<napi_value> value = convert(*field);
    if (!value) return std::unexpected(std::move(value.error()));
    return add(key, *value);
  }

  /// Adds a converted value, or passes on the conversion's failure.
  Expected<void> add(RecordKey key, Expected<napi_value> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    return add(key, *value);
  }

  Expected<void> add(RecordKey key, napi_value value) {
    napi_value name = recordKey(env_, key);
    if (name == nullptr || count_ == kMaxFields) {
      return callError(CallStatus::GenericFailure,
                       std::string("Failed to create property key with `") + std::string(recordKeyName(key)) + "`");
    }
    napi_property_descriptor& d = fields_[count_];
    d = napi_property_descriptor{nullptr, name, nullptr, nullptr, nullptr, value, napi_default_jsproperty, nullptr};
    keys_[count_++] = key;
    return {};
  }

  /// A new object holding the fields, in the order they were added: made by
  /// the environment's maker for these keys (one object literal), else
  /// defined property by property.
  Expected<napi_value> toObject() {
    napi_value object = nullptr;
    if (count_ > 0) {
      if (napi_value maker = objectMaker(env_, std::span<const RecordKey>(keys_.data(), count_))) {
        std::array<napi_value, kMaxFields> values{};
        for (std::size_t i = 0; i < count_; ++i) values[i] = fields_[i].value;
        napi_value undefined = nullptr;
        if (napi_get_undefined(env_, &undefined) == napi_ok &&
            napi_call_function(env_, undefined, maker, count_, values.data(), &object) == napi_ok) {
          return object;
        }
        napi_value ignored = nullptr;
        napi_get_and_clear_last_exception(env_, &ignored);
      }
    }
    napi_status status = napi_create_object(env_, &object);
    if (status != napi_ok) return callError(status, "Failed to create napi Object");
    if (count_ == 0) return object;
    status = napi_define_properties(env_, object, count_, fields_.data());
    if (status != napi_ok) {
      return callError(status,
                       std::string("Failed to set property with field `") + std::string(recordKeyName(keys_[0])) + "`");
    }
    return object;
  }

 private:
  static constexpr std::size_t kMaxFields = 10;
  napi_env env_;
  std::array<napi_property_descriptor, kMaxFields> fields_{};
  std::array<RecordKey, kMaxFields> keys_{};
  std::size_t count_ = 0;
};

}  // namespace tw::binding
