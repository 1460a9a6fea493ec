// The path write on its own, through the static libraries and without Node,
// for counting what a write costs on the processor:
//   write_driver [--durable] PASSES FILE...
// writes title, artists and album (bench/fields.js's threeFields) on every
// FILE in turn, PASSES times over the list, `{ durable: false }` unless
// --durable, and prints the microseconds per write of each pass to stderr.
// The first pass over fresh copies of the corpus is the bench's write (the
// first save lays out another tagger's tag anew); later passes change the
// title alone. Built against a build folder's libraries:
//   g++ -std=c++23 -O2 -I. bench/write_driver.cpp build/libtw_util.a build/libtw_metadata.a -lz -o /tmp/write_driver
//   valgrind --tool=callgrind --toggle-collect='tw::writeTagsAtPath*' /tmp/write_driver 1 COPIES...
// (docs/benchmarks.md, "What a write does with the bytes"). The addon's
// allocator settings are copied, so that a cover's buffers come from the heap
// as they do in Node.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/operations.h"

int main(int argc, char** argv) {
  int first = 1;
  tw::WriteOptions options;
  options.durable = false;
  if (argc > 1 && std::string_view(argv[1]) == "--durable") {
    options.durable = true;
    ++first;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: %s [--durable] PASSES FILE...\n", argv[0]);
    return 2;
  }
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  const int passes = std::atoi(argv[first]);
  const std::vector<std::string> files(argv + first + 1, argv + argc);
  int failures = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
      tw::ApiAudioTags tags;
      tags.title = "Bench title " + std::to_string(i + pass);
      tags.artists = std::vector<std::string>{"Bench artist " + std::to_string(i % 40)};
      tags.album = "Bench album " + std::to_string(i % 20);
      if (auto written = tw::writeTagsAtPath(files[i], tags, options); !written) {
        std::fprintf(stderr, "%s: %s\n", files[i].c_str(), written.error().message.c_str());
        ++failures;
      }
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "pass %d: %.1f us a write\n", pass, took.count() / static_cast<double>(files.size()));
  }
  return failures == 0 ? 0 : 1;
}
