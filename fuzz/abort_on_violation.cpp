// For libFuzzer: a broken hard property is a finding like a crash, so the
// run stops and libFuzzer saves the input. Fidelity findings are counted by
// kind (the text before its detail) and summed up once, when the process
// ends: a long run meets the same few kinds millions of times.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "fuzz/violation_sink.h"

namespace tw::fuzz {

namespace {

struct FidelityCounts {
  std::mutex lock;
  /// Kind -> how often, and the first full text of that kind.
  std::map<std::string, std::pair<std::size_t, std::string>> kinds;
};

FidelityCounts& counts() {
  static FidelityCounts* table = [] {
    // Left to the process's end on purpose: printed from atexit, after
    // static destructors may have run.
    static FidelityCounts instance;
    std::atexit([] {
      FidelityCounts& c = counts();
      std::lock_guard guard(c.lock);
      if (c.kinds.empty()) return;
      std::size_t total = 0;
      for (const auto& [kind, entry] : c.kinds) total += entry.first;
      std::fprintf(stderr, "fidelity: %zu findings of %zu kinds\n", total, c.kinds.size());
      for (const auto& [kind, entry] : c.kinds)
        std::fprintf(stderr, "fidelity: %8zu x %s (first: %s)\n", entry.first, kind.c_str(), entry.second.c_str());
    });
    return &instance;
  }();
  return *table;
}

/// The text up to its detail, numbers as N: "write output reads back
/// differently", "write output grows from N to N bytes".
std::string kindOf(const std::string& text) {
  std::string kind;
  for (char c : text.substr(0, text.find(':'))) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) kind += c;
    else if (kind.empty() || kind.back() != 'N') kind += 'N';
  }
  return kind;
}

}  // namespace

void reportViolations(std::span<const Violation> violations, ByteSpan) {
  bool hard = false;
  for (const Violation& v : violations) hard |= v.severity == Severity::Hard;
  if (hard) {
    // The finding: every property this input broke.
    for (const Violation& v : violations)
      std::fprintf(stderr, "%s: %s\n", v.severity == Severity::Hard ? "violation" : "fidelity", v.text.c_str());
    std::abort();
  }
  FidelityCounts& c = counts();
  std::lock_guard guard(c.lock);
  for (const Violation& v : violations) {
    auto [it, added] = c.kinds.try_emplace(kindOf(v.text), 0, v.text);
    ++it->second.first;
  }
}

}  // namespace tw::fuzz
