#pragma once
// The optional last argument of the writes on a path: `{ durable: false }`.

#include <node_api.h>

#include "binding/call_error.h"
#include "src/util/operations.h"

namespace tw::binding {

/// `undefined` gives the defaults; an object gives its `durable` property
/// (`undefined` for the default, else a boolean). Anything else fails with
/// ObjectExpected, a `durable` of another type with BooleanExpected; an
/// exception thrown by a getter is the one thrown.
Expected<WriteOptions> writeOptionsFromJs(napi_env env, napi_value value);

}  // namespace tw::binding
