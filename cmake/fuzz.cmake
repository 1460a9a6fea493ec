# The fuzz checks, which the robustness tests run with the unit tests, and the
# libFuzzer targets, built only with -DTW_FUZZ=ON and Clang (scripts/fuzz.js
# configures build-fuzz with clang++-19), never by a consumer's install. The
# files named here live in fuzz/ and test/, which only a clone has.
list(APPEND TW_TEST_SOURCES
  fuzz/expected_messages.cpp
  fuzz/mutator.cpp
  fuzz/operation_checks.cpp
  fuzz/tag_layout.cpp
  test/cpp/robustness_test.cpp
)

option(TW_FUZZ "Build the libFuzzer targets fuzz_<family> (needs Clang with libFuzzer)" OFF)
# The container families, the image sniffer and the commit journal, each a
# target fuzz/targets/fuzz_<name>.cpp.
set(TW_FUZZ_TARGETS mpeg ape flac ogg mp4 riff matroska image journal)

# Called at the end of the top folder, when every source list is complete.
function(tw_add_fuzz_targets)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "-DTW_FUZZ=ON needs Clang with libFuzzer (CXX=clang++-19; apt-get install clang-19 libclang-rt-19-dev)")
  endif()
  # A copy of the component with the coverage hooks, so only the targets carry them.
  add_library(tw_fuzz_component STATIC ${TW_METADATA_SOURCES} ${TW_UTIL_SOURCES})
  target_include_directories(tw_fuzz_component PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tw_fuzz_component PUBLIC ZLIB::ZLIB)
  target_compile_options(tw_fuzz_component PRIVATE -fsanitize=fuzzer-no-link)
  add_library(tw_fuzz_checks STATIC fuzz/family_entry.cpp fuzz/abort_on_violation.cpp fuzz/operation_checks.cpp
                                    fuzz/expected_messages.cpp fuzz/tag_layout.cpp)
  target_link_libraries(tw_fuzz_checks PUBLIC tw_fuzz_component)
  target_compile_options(tw_fuzz_checks PRIVATE -fsanitize=fuzzer-no-link)
  foreach(name IN LISTS TW_FUZZ_TARGETS)
    add_executable(fuzz_${name} fuzz/targets/fuzz_${name}.cpp)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_compile_definitions(fuzz_${name} PRIVATE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(fuzz_${name} PRIVATE tw_fuzz_checks)
  endforeach()
endfunction()

if(TW_FUZZ)
  cmake_language(DEFER CALL tw_add_fuzz_targets)
endif()
