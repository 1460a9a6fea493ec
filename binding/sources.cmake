# Node-API layer: handles, conversions, errors, the call pipeline.
list(APPEND TW_BINDING_SOURCES
  binding/call_status.cpp
  binding/call_error.cpp
  binding/system_error.cpp
  binding/operation_failure.cpp
  binding/threadsafe_channel.cpp
  binding/completion_queue.cpp
  binding/environment.cpp
  binding/js_buffer.cpp
  binding/convert_value.cpp
  binding/record_keys.cpp
  binding/convert_options.cpp
  binding/convert_record.cpp
  binding/convert_metadata.cpp
  binding/commit_tails.cpp
  binding/call_pipeline.cpp
  binding/allocator_tuning.cpp
  binding/runtime_slot.cpp
  binding/module_registration.cpp
)
# The worker pool knows nothing of Node-API.
list(APPEND TW_POOL_SOURCES
  binding/processor_count.cpp
  binding/worker_pool.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/pool_test.cpp
  test/cpp/completion_inbox_test.cpp
)
# The shared object exports the module entry and nothing else. It is never
# unloaded (-z nodelete): the worker pool's threads live as long as the
# process, even after every environment that loaded the addon has gone.
# (A Windows DLL exports only what is marked dllexport, the module entry, and
# Node.js never unloads an addon there.)
if(NOT WIN32)
  set(CMAKE_MODULE_LINKER_FLAGS
    "${CMAKE_MODULE_LINKER_FLAGS} -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/binding/exports.map -Wl,-z,nodelete")
endif()
