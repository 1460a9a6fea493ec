# Stops the configuration with one clear message when the compiler cannot
# build the addon: it needs C++23 with <expected> (g++ 12 or later; clang 14's
# library support stops short of it).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX23_STANDARD_COMPILE_OPTION}")
check_cxx_source_compiles([=[
#include <expected>
int main() {
  std::expected<int, char> value = 1;
  return value.has_value() ? 0 : 1;
}
]=] TW_COMPILER_HAS_EXPECTED)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT TW_COMPILER_HAS_EXPECTED)
  message(FATAL_ERROR
    "tagweave needs a C++23 compiler with std::expected (g++ 12 or later); "
    "${CMAKE_CXX_COMPILER} (${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}) cannot compile <expected>. "
    "On Debian or Ubuntu: apt-get install cmake g++ make zlib1g-dev, and leave CXX unset or set it to g++.")
endif()
