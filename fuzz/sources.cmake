# The robustness tests run with the unit tests; the fuzz driver is built only
# with -DTW_FUZZ=ON.
list(APPEND TW_TEST_SOURCES
  fuzz/expected_messages.cpp
  fuzz/mutator.cpp
  fuzz/operation_checks.cpp
  fuzz/tag_layout.cpp
  test/cpp/robustness_test.cpp
)

option(TW_FUZZ "Build the fuzz driver tw_fuzz (and tw_fuzz_libfuzzer with Clang)" OFF)
option(TW_FUZZ_COVERAGE "Build a copy of the component with edge coverage for the fuzz targets" ON)

# Called at the end of the top folder, when every source list is complete.
function(tw_add_fuzz_targets)
  set(checks fuzz/fuzz_operations.cpp fuzz/operation_checks.cpp fuzz/expected_messages.cpp fuzz/tag_layout.cpp)
  if(TW_FUZZ_COVERAGE)
    # A separate copy of the component, so only tw_fuzz carries the hooks.
    add_library(tw_fuzz_component STATIC ${TW_METADATA_SOURCES} ${TW_UTIL_SOURCES})
    target_include_directories(tw_fuzz_component PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(tw_fuzz_component PUBLIC ZLIB::ZLIB)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(tw_fuzz_component PRIVATE -fsanitize=fuzzer-no-link)
    else()
      target_compile_options(tw_fuzz_component PRIVATE -fsanitize-coverage=trace-pc)
    endif()
    set(component tw_fuzz_component)
  else()
    set(component tw_util)
  endif()
  add_executable(tw_fuzz fuzz/driver.cpp fuzz/mutator.cpp fuzz/known_causes.cpp ${checks})
  target_link_libraries(tw_fuzz PRIVATE ${component})

  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(tw_fuzz_libfuzzer fuzz/abort_on_violation.cpp ${checks})
    target_compile_options(tw_fuzz_libfuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(tw_fuzz_libfuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(tw_fuzz_libfuzzer PRIVATE ${component})
  endif()
endfunction()

if(TW_FUZZ)
  cmake_language(DEFER CALL tw_add_fuzz_targets)
endif()
