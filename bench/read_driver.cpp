// The path read on its own, through the static libraries and without Node,
// for counting what a read costs on the processor:
//   read_driver PASSES FILE...
// reads the record of every FILE in turn, PASSES times over the list, and
// prints the microseconds per read of each pass to stderr. Built against a
// build folder's libraries:
//   g++ -std=c++23 -O2 -I. bench/read_driver.cpp build/libtw_util.a build/libtw_metadata.a -lz -o /tmp/read_driver
//   valgrind --tool=callgrind --toggle-collect='tw::readTagsAtPath*' /tmp/read_driver 1 /work/corpus/flac/*.flac
// (docs/benchmarks.md, "A record's read: the primary tag alone"). The addon's allocator
// settings are copied, so that a cover's buffers come from the heap as they
// do in Node.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/util/operations.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PASSES FILE...\n", argv[0]);
    return 2;
  }
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  const int passes = std::atoi(argv[1]);
  const std::vector<std::string> files(argv + 2, argv + argc);
  int failures = 0;
  std::size_t coverBytes = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& file : files) {
      auto read = tw::readTagsAtPath(file);
      if (!read) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), read.error().message.c_str());
        ++failures;
      } else if (read->image) {
        coverBytes += read->image->data.size();
      }
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "pass %d: %.1f us a read\n", pass, took.count() / static_cast<double>(files.size()));
  }
  std::fprintf(stderr, "cover bytes %zu\n", coverBytes);
  return failures == 0 ? 0 : 1;
}
