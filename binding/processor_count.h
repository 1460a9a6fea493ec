#pragma once
// How many processors this process may use: the CPU affinity mask, reduced by
// a cgroup CPU quota when the process runs under one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

/// The processors available to this process, at least 1: the CPUs of its
/// affinity mask, lowered to the cgroup CPU quota (v2 "cpu.max", or v1
/// "cpu.cfs_quota_us" / "cpu.cfs_period_us") of its cgroup or any ancestor.
std::size_t availableProcessors();

/// The CPU quota of this process's cgroup, in processors rounded up: the
/// smallest limit of its cgroup folder and the folders above it, in the v2
/// hierarchy first, else in the v1 hierarchy holding the "cpu" controller.
/// None when no limit is set. Every file is read below `root` (empty for the
/// system itself): <root>/proc/self/cgroup, <root>/proc/self/mountinfo, and
/// the mount points that names, each under <root>.
std::optional<std::size_t> cgroupProcessorQuota(const std::string& root);

/// The processor count a cgroup v2 "cpu.max" text ("<quota> <period>") allows,
/// rounded up: ceil(quota / period). None for "max" (no limit) or a malformed text.
std::optional<std::size_t> processorsFromCpuMax(std::string_view text);

/// The processor count a cgroup v1 quota and period allow, rounded up. None
/// when the quota is negative (-1 means no limit) or either text is malformed.
std::optional<std::size_t> processorsFromCfsQuota(std::string_view quota, std::string_view period);

}  // namespace tw
