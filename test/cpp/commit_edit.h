#pragma once
// Committing an edit to a file in a test the way the write operations do:
// lock, finish what a killed commit left, plan, commit.

#include <filesystem>
#include <functional>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "src/util/commit_journal.h"
#include "src/util/file_commit.h"
#include "src/util/file_lock.h"
#include "src/util/file_place.h"

namespace tw::test_files {

/// Commits `edit` applied to the file at `path`, as the write operations do,
/// and runs the commit's tail before it returns (its failure is returned).
inline Status commitEdit(const std::filesystem::path& path, const std::function<void(EditPlan&)>& edit) {
  auto file = openLocked(path.string(), FileSource::Mode::ReadWrite);
  if (!file) return std::unexpected(file.error());
  auto place = resolvedPlace(path.string(), file->throughLink);
  if (!place) return std::unexpected(place.error());
  if (auto s = recoverBeside(*place, file->fd.get(), file->info); !s) return std::unexpected(s.error());
  auto source = FileSource::adopt(std::move(file->fd));
  if (!source) return std::unexpected(source.error());
  EditPlan plan(*source);
  edit(plan);
  auto tail = commitFile(*place, source->fd(), *source, plan);
  if (!tail) return std::unexpected(tail.error());
  return tail->finish();
}

}  // namespace tw::test_files
