#include "binding/processor_count.h"

#ifndef _WIN32
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tw {

namespace {

// A cgroup path has few levels; the cap only guards against a malformed one.
constexpr std::size_t kMaxCgroupDepth = 64;
// Affinity masks are retried with doubled sizes up to this many CPUs.
constexpr std::size_t kMaxAffinityCpus = 1u << 16;

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  const std::string t = trim(text);
  std::int64_t value = 0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  if (t.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::size_t> ceilRatio(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const auto count = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<std::size_t>(std::max<std::int64_t>(count, 1));
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::size_t affinityCount() {
#ifdef _WIN32
  // The processors of the process's group, as its affinity allows.
  return std::max(1u, std::thread::hardware_concurrency());
#else
  for (std::size_t cpus = CPU_SETSIZE; cpus <= kMaxAffinityCpus; cpus *= 2) {
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) return static_cast<std::size_t>(CPU_COUNT_S(size, set.get()));
    if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger than ours
  }
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

/// A cgroup hierarchy as mounted: the cgroup path at its root, and where it is mounted.
struct CgroupMount {
  std::string root;
  std::string mountPoint;
};

/// The mounts of /proc/self/mountinfo with the given file-system type; for
/// cgroup v1, only those carrying the "cpu" controller.
std::vector<CgroupMount> cgroupMounts(const std::string& root, std::string_view fsType) {
  std::vector<CgroupMount> mounts;
  const auto text = readFile(root + "/proc/self/mountinfo");
  if (!text) return mounts;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // "<id> <parent> <dev> <root> <mount point> <options> [optional...] - <fs type> <source> <super options>"
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const auto before = split(std::string_view(line).substr(0, dash), ' ');
    const auto after = split(std::string_view(line).substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3 || after[0] != fsType) continue;
    if (fsType == "cgroup") {
      const auto options = split(after[2], ',');
      if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
    }
    mounts.push_back({before[3], root + before[4]});
  }
  return mounts;
}

enum class CgroupVersion { V1, V2 };

/// The process's cgroup path in the v2 hierarchy ("0::<path>") or, for v1,
/// in the hierarchy holding the "cpu" controller.
std::optional<std::string> cgroupPath(const std::string& root, CgroupVersion version) {
  const auto text = readFile(root + "/proc/self/cgroup");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (version == CgroupVersion::V2 && id == "0" && controllers.empty()) return path;
    if (version == CgroupVersion::V1) {
      const auto names = split(controllers, ',');
      if (std::find(names.begin(), names.end(), "cpu") != names.end()) return path;
    }
  }
  return std::nullopt;
}

/// Walks from the process's cgroup folder up to the mount point, asking
/// `limitAt` for each folder's limit, and gives the smallest one found.
template <class LimitAt>
std::optional<std::size_t> smallestLimit(const CgroupMount& mount, std::string path, LimitAt limitAt) {
  // The cgroup path is relative to the hierarchy's root; the mount may show
  // only a part of it (a container's cgroup namespace shows "/").
  if (mount.root != "/" && path.starts_with(mount.root)) path.erase(0, mount.root.size());
  std::optional<std::size_t> smallest;
  for (std::size_t depth = 0; depth < kMaxCgroupDepth; ++depth) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string folder = path == "/" || path.empty() ? mount.mountPoint : mount.mountPoint + path;
    if (const auto limit = limitAt(folder)) smallest = smallest ? std::min(*smallest, *limit) : *limit;
    if (path == "/" || path.empty()) break;
    const auto slash = path.rfind('/');
    path.erase(slash == std::string::npos || slash == 0 ? 1 : slash);
  }
  return smallest;
}

}  // namespace

std::optional<std::size_t> cgroupProcessorQuota(const std::string& root) {
  if (const auto path = cgroupPath(root, CgroupVersion::V2)) {
    for (const auto& mount : cgroupMounts(root, "cgroup2")) {
      const auto limit = smallestLimit(mount, *path, [](const std::string& folder) -> std::optional<std::size_t> {
        const auto text = readFile(folder + "/cpu.max");
        return text ? processorsFromCpuMax(*text) : std::nullopt;
      });
      if (limit) return limit;
    }
  }
  if (const auto path = cgroupPath(root, CgroupVersion::V1)) {
    for (const auto& mount : cgroupMounts(root, "cgroup")) {
      const auto limit = smallestLimit(mount, *path, [](const std::string& folder) -> std::optional<std::size_t> {
        const auto quota = readFile(folder + "/cpu.cfs_quota_us");
        const auto period = readFile(folder + "/cpu.cfs_period_us");
        return quota && period ? processorsFromCfsQuota(*quota, *period) : std::nullopt;
      });
      if (limit) return limit;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> processorsFromCpuMax(std::string_view text) {
  const std::string line = trim(text);
  const auto space = line.find(' ');
  if (space == std::string::npos) return std::nullopt;
  const auto quota = parseInteger(std::string_view(line).substr(0, space));  // "max" fails here
  const auto period = parseInteger(std::string_view(line).substr(space + 1));
  if (!quota || !period) return std::nullopt;
  return ceilRatio(*quota, *period);
}

std::optional<std::size_t> processorsFromCfsQuota(std::string_view quota, std::string_view period) {
  const auto q = parseInteger(quota);
  const auto p = parseInteger(period);
  if (!q || !p) return std::nullopt;
  return ceilRatio(*q, *p);
}

std::size_t availableProcessors() {
  std::size_t count = affinityCount();
  if (const auto quota = cgroupProcessorQuota("")) count = std::min(count, *quota);
  return std::max<std::size_t>(count, 1);
}

}  // namespace tw
