// A standalone fuzz driver for compilers without libFuzzer. It runs the fuzz
// entry on every corpus file, then on deterministic sweeps of each (every
// short truncation, huge 4-byte sizes and special bytes over the header and
// trailer regions), then on seeded random mutations. When the component is
// built with -fsanitize-coverage=trace-pc, mutants that reach new code join
// the corpus, as in libFuzzer. Same seed and files, same run.
//
//   tw_fuzz [--iterations N] [--seed S] [--crashes DIR] [--corpus-out DIR]
//           [--timeout SEC] [--max-alloc-mb N] [--max-len N] [--no-sweep]
//           PATH...                  fuzz (PATH: files or folders of seeds)
//   tw_fuzz --replay PATH...         run the given inputs only
//   tw_fuzz --minimize FILE          shrink a reproducer to FILE.min
//
// Findings land in the crash folder: violation-*.bin (a broken hard
// property, the text printed), fidelity-*.bin (a fidelity property),
// alloc-*.bin (one allocation above the limit, stack printed), crash-*.bin (a
// sanitizer report or a fatal signal), timeout-*.bin (past --timeout, 25 s by
// default) and slow-*.bin (past 2 s, the first ten).

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/known_causes.h"
#include "fuzz/mutator.h"
#include "fuzz/violation_sink.h"

#if defined(__SANITIZE_ADDRESS__)
#define TW_FUZZ_ASAN 1
#include <sanitizer/common_interface_defs.h>
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;
using tw::Bytes;
using tw::ByteSpan;

// ---------------------------------------------------------------------------
// Edge coverage from -fsanitize-coverage=trace-pc, AFL style: each basic block
// hashes its return address (taken relative to this binary's code, so the
// hashes do not move with address-space randomisation) with the block before.

namespace {

constexpr std::size_t kMapSize = 1 << 16;
std::uint8_t g_edges[kMapSize];
std::uintptr_t g_previous = 0;
std::uint64_t g_blocks = 0;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                  reinterpret_cast<std::uintptr_t>(&LLVMFuzzerTestOneInput);
  std::uintptr_t h = pc * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  const std::size_t cell = (h ^ g_previous) & (kMapSize - 1);
  g_previous = (h & (kMapSize - 1)) >> 1;
  if (g_edges[cell] != 0xFF) ++g_edges[cell];
  ++g_blocks;
}

#if TW_FUZZ_ASAN
// Backstops behind the allocation hook: a request past 1 GiB or a process
// past 3 GiB ends the run with a report (and the input saved, see onDeath).
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=1024:hard_rss_limit_mb=3072:allocator_may_return_null=0";
}
#endif

namespace {

// ---------------------------------------------------------------------------
// The input under test, kept where the death paths can reach it without
// allocating: a sanitizer report or a fatal signal saves it as crash-<hash>.

const std::uint8_t* g_current = nullptr;
std::size_t g_currentSize = 0;
char g_crashPath[4096] = "";
char g_timeoutPath[4096] = "";
std::string g_crashDir = "fuzz-findings";
bool g_saveFindings = true;
unsigned g_timeoutSeconds = 25;
double g_slowSeconds = 2.0;
int g_slowLeft = 10;

std::uint64_t fnv1a(ByteSpan bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

std::string hexName(std::string_view kind, ByteSpan bytes) {
  char name[64];
  std::snprintf(name, sizeof name, "%.*s-%016llx.bin", static_cast<int>(kind.size()), kind.data(),
                static_cast<unsigned long long>(fnv1a(bytes)));
  return name;
}

void saveCurrentTo(const char* path) {
  if (!g_current || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < g_currentSize) {
    const ssize_t n = ::write(fd, g_current + done, g_currentSize - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const char note[] = "\ninput saved to ";
  (void)!::write(2, note, sizeof note - 1);
  (void)!::write(2, path, std::strlen(path));
  (void)!::write(2, "\n", 1);
}

#if TW_FUZZ_ASAN
void onDeath() { saveCurrentTo(g_crashPath); }
#endif

void onFatalSignal(int sig) {
  saveCurrentTo(g_crashPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onTimeout(int) {
  const char note[] = "\ntimeout: one input ran past the time limit\n";
  (void)!::write(2, note, sizeof note - 1);
#if TW_FUZZ_ASAN
  __sanitizer_print_stack_trace();
#endif
  saveCurrentTo(g_timeoutPath);
  ::_exit(70);
}

void installDeathPaths() {
#if TW_FUZZ_ASAN
  __sanitizer_set_death_callback(onDeath);
#endif
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, onFatalSignal);
  ::signal(SIGALRM, onTimeout);
}

// ---------------------------------------------------------------------------
// Allocations above the limit (ASan builds only): the hook prints the stack
// of the first few and marks the input, which is saved after it has run.

std::size_t g_allocLimit = 64u << 20;
std::size_t g_largestAlloc = 0;

#if TW_FUZZ_ASAN
int g_allocStacksLeft = 5;

void onMalloc(const volatile void*, std::size_t size) {
  if (size <= g_allocLimit) return;
  if (size > g_largestAlloc) g_largestAlloc = size;
  if (g_allocStacksLeft > 0) {
    --g_allocStacksLeft;
    std::fprintf(stderr, "\nallocation of %zu bytes:\n", size);
    __sanitizer_print_stack_trace();
  }
}
void onFree(const volatile void*) {}
#endif

// ---------------------------------------------------------------------------
// Findings, one file per distinct kind of violation or allocation.

struct Findings {
  std::map<std::string, std::uint64_t> violations;  // signature -> count
  std::uint64_t allocations = 0;
  std::set<std::string> saved;
};
Findings g_findings;

/// The part of a violation that names the broken property: digits dropped,
/// and the detail after a first ": " left out unless it is a failure text.
std::string signatureOf(const std::string& violation) {
  std::string s = violation;
  if (s.find("unexpected text") == std::string::npos && s.find("fails differently") == std::string::npos &&
      s.find("does not read back") == std::string::npos && s.find("fails on its own output") == std::string::npos &&
      s.find("fails where") == std::string::npos)
    s = s.substr(0, s.find(": "));
  std::erase_if(s, [](char c) { return c >= '0' && c <= '9'; });
  return s.substr(0, 160);
}

void saveFinding(std::string_view kind, ByteSpan input) {
  if (!g_saveFindings) return;
  fs::create_directories(g_crashDir);
  const std::string path = (fs::path(g_crashDir) / hexName(kind, input)).string();
  if (!g_findings.saved.insert(path).second) return;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  std::fprintf(stderr, "  saved %s\n", path.c_str());
}

}  // namespace

void tw::fuzz::reportViolations(std::span<const Violation> violations, ByteSpan input) {
  bool freshHard = false, freshFidelity = false;
  for (const Violation& v : violations) {
    const bool hard = v.severity == Severity::Hard;
    const char* kind = hard ? "violation" : "fidelity";
    // Hard findings are filed under the known causes the input shows.
    std::string causes;
    if (hard) causes.append(" ").append(knownCauses(input));
    if (g_findings.violations[std::string(kind) + ": " + signatureOf(v.text) + causes]++ == 0) {
      (hard ? freshHard : freshFidelity) = true;
      std::fprintf(stderr, "%s: %s%s\n", kind, v.text.c_str(), causes.c_str());
    }
  }
  if (freshHard)
    saveFinding("violation", input);
  else if (freshFidelity)
    saveFinding("fidelity", input);
}

namespace {

// ---------------------------------------------------------------------------
// Running one input.

struct RunResult {
  bool newCoverage = false;
};

std::uint8_t g_virgin[kMapSize];  // the bucketed counts seen so far, as bits

std::uint8_t bucket(std::uint8_t count) {
  if (count == 0) return 0;
  if (count <= 3) return static_cast<std::uint8_t>(1u << (count - 1));
  if (count <= 7) return 8;
  if (count <= 15) return 16;
  if (count <= 31) return 32;
  if (count <= 127) return 64;
  return 128;
}

RunResult runOne(ByteSpan input) {
  // A copy of exactly the input's size, so reads past its end are caught.
  const Bytes copy(input.begin(), input.end());
  g_current = copy.data();
  g_currentSize = copy.size();
  std::snprintf(g_crashPath, sizeof g_crashPath, "%s", (fs::path(g_crashDir) / hexName("crash", copy)).c_str());
  std::snprintf(g_timeoutPath, sizeof g_timeoutPath, "%s", (fs::path(g_crashDir) / hexName("timeout", copy)).c_str());
  std::memset(g_edges, 0, sizeof g_edges);
  g_previous = 0;
  g_largestAlloc = 0;

  const auto started = std::chrono::steady_clock::now();
  ::alarm(g_timeoutSeconds);
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
  ::alarm(0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (seconds > g_slowSeconds && g_slowLeft > 0) {
    --g_slowLeft;
    std::fprintf(stderr, "slow input: %.1f s for %zu bytes\n", seconds, copy.size());
    saveFinding("slow", copy);
  }

  if (g_largestAlloc) {
    ++g_findings.allocations;
    std::fprintf(stderr, "huge allocation: %zu bytes for a %zu-byte input\n", g_largestAlloc, copy.size());
    saveFinding("alloc", copy);
  }
  RunResult result;
  for (std::size_t i = 0; i < kMapSize; ++i) {
    const std::uint8_t b = bucket(g_edges[i]);
    if (b & ~g_virgin[i]) {
      g_virgin[i] |= b;
      result.newCoverage = true;
    }
  }
  g_current = nullptr;
  return result;
}

std::size_t coveredEdges() {
  return static_cast<std::size_t>(
      std::count_if(std::begin(g_virgin), std::end(g_virgin), [](std::uint8_t b) { return b; }));
}

// ---------------------------------------------------------------------------
// Corpus files.

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> expand(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    if (fs::is_directory(p)) {
      std::vector<fs::path> inDir;
      // Notes and scripts kept beside the inputs are not inputs.
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".py")
          inDir.push_back(e.path());
      std::sort(inDir.begin(), inDir.end());
      files.insert(files.end(), inDir.begin(), inDir.end());
    } else if (fs::is_regular_file(p)) {
      files.emplace_back(p);
    } else {
      std::fprintf(stderr, "no such input: %s\n", p.c_str());
      std::exit(2);
    }
  }
  return files;
}

// ---------------------------------------------------------------------------
// Deterministic sweeps over one seed.

template <class Run>
void sweep(const Bytes& seed, Run&& run) {
  // Every truncation in the first KiB, then every 61st.
  for (std::size_t n = 0; n < seed.size(); n += n < 1024 ? 1 : 61)
    run(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
  // Offsets where headers and size fields live: the first 160 bytes and the
  // last 200 (ID3v1 is 128, an APEv2 footer 32 more).
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::min<std::size_t>(seed.size(), 160); ++i) offsets.push_back(i);
  for (std::size_t i = seed.size() > 200 ? seed.size() - 200 : 0; i < seed.size(); ++i)
    if (i >= 160) offsets.push_back(i);
  for (std::size_t at : offsets) {
    for (std::uint8_t value : {0x00, 0xFF, 0x7F, 0x80}) {
      Bytes b = seed;
      b[at] = value;
      run(b);
    }
    for (std::uint32_t size : {0xFFFFFFFFu, 0x7F7F7F7Fu, 0x00000000u}) {
      Bytes b = seed;
      for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
        b[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
      run(b);
    }
  }
}

// ---------------------------------------------------------------------------
// Minimising a reproducer: each try runs in a child, whose outcome (the
// sanitizer summary line or the violations it printed) must keep every line
// the original gave.

std::string outcomeOf(const Bytes& input) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    g_saveFindings = false;  // the child only reports
    g_crashDir = "/dev/null/none";
    runOne(input);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string outcome;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.rfind("SUMMARY:", 0) == 0 || line.rfind("timeout:", 0) == 0 || line.rfind("huge allocation", 0) == 0)
      outcome += line.substr(0, line.rfind("huge allocation", 0) == 0 ? 15 : line.size()) + "\n";
    else if (line.rfind("violation: ", 0) == 0 || line.rfind("fidelity: ", 0) == 0)
      outcome += line.substr(0, line.find(": ")) + ": " + signatureOf(line.substr(line.find(": ") + 2)) + "\n";
    at = end + 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += "died\n";
  return outcome;
}

/// Every line of the target outcome is still there (others may join).
bool keepsOutcome(const std::string& outcome, const std::string& target) {
  for (std::size_t at = 0; at < target.size();) {
    const std::size_t end = target.find('\n', at);
    if (outcome.find(target.substr(at, end - at + 1)) == std::string::npos) return false;
    at = end + 1;
  }
  return true;
}

int minimize(const fs::path& file) {
  Bytes best = readBytes(file);
  const std::string target = outcomeOf(best);
  if (target.empty()) {
    std::fprintf(stderr, "%s runs cleanly, nothing to minimise\n", file.c_str());
    return 1;
  }
  std::fprintf(stderr, "outcome to keep:\n%s", target.c_str());
  for (std::size_t chunk = std::max<std::size_t>(best.size() / 2, 1);; chunk /= 2) {
    bool shrunk = true;
    while (shrunk) {
      shrunk = false;
      for (std::size_t at = 0; at < best.size();) {
        Bytes trial = best;
        trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(at),
                    trial.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, trial.size())));
        if (keepsOutcome(outcomeOf(trial), target)) {
          best = std::move(trial);
          shrunk = true;
        } else {
          at += chunk;
        }
      }
    }
    if (chunk == 1) break;
  }
  const fs::path out = file.string() + ".min";
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(best.data()), static_cast<std::streamsize>(best.size()));
  std::fprintf(stderr, "%zu bytes -> %s\n", best.size(), out.c_str());
  return 0;
}

// ---------------------------------------------------------------------------

struct Options {
  std::uint64_t iterations = 10000;
  std::uint64_t seed = 1;
  std::string corpusOut;
  std::size_t maxLen = 64 * 1024;
  bool sweep = true;
  bool replay = false;
  std::string minimize;
  std::vector<std::string> paths;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--iterations")
      o.iterations = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--seed")
      o.seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--crashes")
      g_crashDir = value();
    else if (a == "--corpus-out")
      o.corpusOut = value();
    else if (a == "--timeout")
      g_timeoutSeconds = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
    else if (a == "--max-alloc-mb")
      g_allocLimit = std::strtoull(value().c_str(), nullptr, 10) << 20;
    else if (a == "--max-len")
      o.maxLen = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--no-sweep")
      o.sweep = false;
    else if (a == "--replay")
      o.replay = true;
    else if (a == "--minimize")
      o.minimize = value();
    else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      std::exit(2);
    } else
      o.paths.push_back(a);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  installDeathPaths();
#if TW_FUZZ_ASAN
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
  if (!opt.minimize.empty()) return minimize(opt.minimize);
  if (opt.paths.empty()) {
    std::fprintf(stderr, "usage: tw_fuzz [options] PATH...  (see driver.cpp)\n");
    return 2;
  }
  fs::create_directories(g_crashDir);

  const auto start = std::chrono::steady_clock::now();
  std::uint64_t execs = 0;
  std::vector<Bytes> pool;
  auto keep = [&](const Bytes& input) {
    pool.push_back(input);
    if (!opt.corpusOut.empty()) {
      fs::create_directories(opt.corpusOut);
      std::ofstream(fs::path(opt.corpusOut) / hexName("cov", input), std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
  };
  auto run = [&](const Bytes& input) {
    ++execs;
    if (runOne(input).newCoverage && !opt.replay) keep(input);
  };

  for (const fs::path& file : expand(opt.paths)) {
    const Bytes seed = readBytes(file);
    const std::size_t before = pool.size();
    ++execs;
    runOne(seed);
    pool.push_back(seed);  // every seed stays, whatever its coverage
    if (opt.replay) {
      std::printf("%s: %zu bytes ran\n", file.c_str(), seed.size());
      continue;
    }
    if (opt.sweep) sweep(seed, run);
    std::printf("%s: %zu bytes, swept, %zu new inputs, %zu edges\n", file.c_str(), seed.size(),
                pool.size() - before - 1, coveredEdges());
    std::fflush(stdout);
  }
  if (opt.replay) return g_findings.violations.empty() && g_findings.allocations == 0 ? 0 : 1;
  if (coveredEdges() == 0) std::printf("no coverage seen: random mutations only\n");

  tw::fuzz::Mutator mutator(opt.seed);
  for (std::uint64_t i = 0; i < opt.iterations && !pool.empty(); ++i) {
    // Newer finds are tried more often: they sit at the frontier.
    const std::size_t pick = mutator.rng().chance(50)
                                 ? pool.size() - 1 - mutator.rng().below(std::min<std::size_t>(pool.size(), 64))
                                 : mutator.rng().below(pool.size());
    Bytes input = mutator.rng().chance(5) ? mutator.splice(pool[pick], pool[mutator.rng().below(pool.size())])
                                          : mutator.mutate(pool[pick]);
    if (input.size() > opt.maxLen) input.resize(opt.maxLen);
    run(input);
    if ((i + 1) % 10000 == 0) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("iteration %llu: %llu execs in %.0f s, corpus %zu, edges %zu, %zu kinds of violation\n",
                  static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(execs), secs, pool.size(),
                  coveredEdges(), g_findings.violations.size());
      std::fflush(stdout);
    }
  }

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("done: %llu execs in %.1f s, corpus %zu, edges %zu\n", static_cast<unsigned long long>(execs), secs,
              pool.size(), coveredEdges());
  for (const auto& [signature, count] : g_findings.violations)
    std::printf("  %llu x %s\n", static_cast<unsigned long long>(count), signature.c_str());
  if (g_findings.allocations)
    std::printf("  %llu inputs with a huge allocation\n", static_cast<unsigned long long>(g_findings.allocations));
  return g_findings.violations.empty() && g_findings.allocations == 0 ? 0 : 1;
}
