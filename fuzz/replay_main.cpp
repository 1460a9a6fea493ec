// A driver for compilers without libFuzzer: runs the fuzz entry over files
// given on the command line, over every prefix of each (truncated files), and
// over seeded random byte changes. Deterministic, so a failure replays.
//
//   tw_fuzz_replay [--mutations N] [--seed S] FILE...

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::vector<std::uint8_t>& bytes) { LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); }

}  // namespace

int main(int argc, char** argv) {
  unsigned long mutations = 200;
  std::uint32_t seed = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc)
      mutations = std::strtoul(argv[++i], nullptr, 10);
    else if (arg == "--seed" && i + 1 < argc)
      seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else
      files.push_back(arg);
  }
  std::mt19937 rng(seed);
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(bytes);
    // Truncations: every prefix of the first 4 KiB, then coarser steps.
    for (std::size_t n = 0; n < bytes.size(); n += n < 4096 ? 1 : 97)
      run(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    // Mutations: a few random bytes changed, weighted towards the first and
    // the last 256 bytes, where the tag headers and size fields are.
    for (unsigned long m = 0; m < mutations && !bytes.empty(); ++m) {
      std::vector<std::uint8_t> copy = bytes;
      const std::size_t changes = 1 + rng() % 4;
      const std::size_t edge = std::min<std::size_t>(copy.size(), 256);
      for (std::size_t c = 0; c < changes; ++c) {
        std::size_t at = 0;
        switch (rng() % 3) {
          case 0:
            at = rng() % edge;
            break;
          case 1:
            at = copy.size() - 1 - rng() % edge;
            break;
          default:
            at = rng() % copy.size();
            break;
        }
        copy[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
      }
      run(copy);
    }
    std::printf("%s: %zu bytes, ok\n", path.c_str(), bytes.size());
  }
  return 0;
}
