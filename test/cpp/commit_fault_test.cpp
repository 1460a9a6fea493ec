// Every system call of a commit failing in turn, the way SQLite tests its
// commit: the table of file calls is swapped for one that fails the Nth
// call, for N = 1, 2, ... until the commit makes fewer calls than N. Each
// time the commit resolves with the new file or rejects with the system's
// text and the failed call's name, the file is the old or the new version,
// and what the commit left (only a journal whose removal failed, beside a
// file already new) is gone after the next call on the file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "src/platform/file_system.h"
#include "src/util/file_commit.h"
#include "src/util/file_lock.h"
#include "src/util/file_place.h"
#include "test/cpp/scratch_folder.h"

namespace tw {
namespace {

using namespace tw::test_files;

/// The failing table: counts every call and fails call number `failAt`
/// with `code` (0: fails none).
struct Faults {
  static inline long calls = 0;
  static inline long failAt = 0;
  static inline int code = EIO;
  /// The file's folder refuses new files (EACCES), as a folder its writer
  /// may not write does: the commit's files go to the state folder.
  static inline bool refuseBeside = false;
  static inline std::map<std::string, long> failedBy;
};

template <class R>
struct FailureOf;
template <>
struct FailureOf<int> {
  static int get() { return Faults::code; }
};
template <class T>
struct FailureOf<platform::Outcome<T>> {
  static platform::Outcome<T> get() { return std::unexpected(Faults::code); }
};

template <auto Member>
struct Failing;
template <class R, class... A, R (*platform::FileCalls::*Member)(A...)>
struct Failing<Member> {
  static R call(A... args) {
    const platform::FileCalls& real = platform::defaultFileCalls();
    if (++Faults::calls != Faults::failAt) return (real.*Member)(args...);
    return FailureOf<R>::get();
  }
};

/// A close that fails has closed the file all the same.
int failingClose(platform::FileHandle file) {
  const int code = platform::defaultFileCalls().close(file);
  if (++Faults::calls != Faults::failAt) return code;
  return Faults::code;
}

/// Also refuses to create the hidden names beside the file when asked to.
platform::Outcome<platform::FileHandle> failingOpenAt(platform::FileHandle folder, const char* name,
                                                      const platform::OpenFlags& flags) {
  if (++Faults::calls == Faults::failAt) return std::unexpected(Faults::code);
  if (Faults::refuseBeside && name[0] == '.' && flags.creation != platform::Creation::Existing)
    return std::unexpected(EACCES);
  return platform::defaultFileCalls().openAt(folder, name, flags);
}

platform::FileCalls failingCalls() {
  using C = platform::FileCalls;
  return C{
      Failing<&C::open>::call,
      failingOpenAt,
      failingClose,
      Failing<&C::readAt>::call,
      Failing<&C::writeAt>::call,
      Failing<&C::sync>::call,
      Failing<&C::truncate>::call,
      Failing<&C::reserve>::call,
      Failing<&C::sizeLimit>::call,
      Failing<&C::lock>::call,
      Failing<&C::stat>::call,
      Failing<&C::statPath>::call,
      Failing<&C::statAt>::call,
      Failing<&C::renameAt>::call,
      Failing<&C::unlinkAt>::call,
      Failing<&C::makeFolder>::call,
      Failing<&C::copyRange>::call,
      Failing<&C::setOwner>::call,
      Failing<&C::setPermissions>::call,
      Failing<&C::listAttributes>::call,
      Failing<&C::getAttribute>::call,
      Failing<&C::setAttribute>::call,
      Failing<&C::resolvePath>::call,
      Failing<&C::seekEnd>::call,
      Failing<&C::setBlocking>::call,
  };
}

/// Puts the failing table in use for one scope, failing call `failAt` of
/// those made from now on.
class FailingScope {
 public:
  FailingScope(long failAt, int code, bool refuseBeside) {
    Faults::refuseBeside = refuseBeside;
    Faults::calls = 0;
    Faults::failAt = failAt;
    Faults::code = code;
    platform::replaceFileCalls(failingCalls());
  }
  ~FailingScope() { platform::restoreFileCalls(); }
  FailingScope(const FailingScope&) = delete;
  FailingScope& operator=(const FailingScope&) = delete;
};

struct CommitKind {
  const char* name;
  /// Makes the file (and its other names) in `dir`.
  std::function<void(const fs::path& file)> make;
  std::function<void(EditPlan&)> edit;
  /// The file's folder takes no new file.
  bool refuseBeside = false;
};

Bytes applied(const Bytes& original, const std::function<void(EditPlan&)>& edit) {
  MemorySource source(original);
  EditPlan plan(source);
  edit(plan);
  auto rendered = plan.render();
  return rendered ? *rendered : Bytes();
}

/// Opens, locks and plans as a write does, then commits with the failing
/// table in use from the commit's first call on. The result is what the
/// call settles with; the commit's tail runs after it, as on a worker, and
/// its failure reaches no caller.
Status commitFailing(const fs::path& file, const CommitKind& kind, long failAt, int code) {
  auto opened = openLocked(file.string(), FileSource::Mode::ReadWrite);
  if (!opened) return std::unexpected(opened.error());
  auto place = resolvedPlace(file.string(), opened->throughLink);
  if (!place) return std::unexpected(place.error());
  auto source = FileSource::adopt(std::move(opened->fd));
  if (!source) return std::unexpected(source.error());
  EditPlan plan(*source);
  kind.edit(plan);
  FailingScope failing(failAt, code, kind.refuseBeside);
  auto tail = commitFile(*place, source->fd(), *source, plan);
  if (!tail) return std::unexpected(tail.error());
  (void)tail->finish();
  return {};
}

/// What the next call on the file does first.
void nextCall(const fs::path& file) {
  auto opened = openLocked(file.string(), FileSource::Mode::ReadWrite);
  ASSERT_TRUE(opened);
  auto place = resolvedPlace(file.string(), opened->throughLink);
  ASSERT_TRUE(place);
  ASSERT_TRUE(recoverBeside(*place, opened->fd.get(), opened->info));
}

class CommitFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state folder under the scratch folder, so no run leaves one in the
    // user's home.
    ::setenv("XDG_STATE_HOME", (scratch_ / "state").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

  std::vector<std::string> everythingLeft() const {
    std::vector<std::string> left = leftovers(scratch_.dir());
    const fs::path state = scratch_ / "state" / "tagweave";
    if (fs::exists(state))
      for (const auto& e : fs::directory_iterator(state)) left.push_back(e.path().filename().string());
    return left;
  }

  /// Fails every call of the commit in turn; returns the number of calls.
  long sweep(const CommitKind& kind, int code) {
    const fs::path file = scratch_ / "song.mp3";
    const Bytes original = pattern(64 * 1024, 1);
    const Bytes expected = applied(original, kind.edit);
    long failurePoints = 0;
    for (long failAt = 1;; ++failAt) {
      for (const auto& e : fs::directory_iterator(scratch_.dir()))
        if (e.path().filename() != "state") fs::remove(e.path());
      writeFile(file, original);
      kind.make(file);
      const auto result = commitFailing(file, kind, failAt, code);
      const bool reached = Faults::calls >= failAt;
      const Bytes now = readFile(file);
      const std::string where = std::string(kind.name) + ", call " + std::to_string(failAt) +
                                (result ? std::string(" (resolved)") : " (" + result.error().message + ")");
      if (!reached) {
        // Fewer calls than failAt: the commit ran unhurt.
        EXPECT_TRUE(result) << where;
        EXPECT_EQ(now, expected) << where;
        EXPECT_TRUE(everythingLeft().empty()) << where;
        return failurePoints;
      }
      ++failurePoints;
      if (result) {
        EXPECT_EQ(now, expected) << where << ": resolved without the new file";
      } else {
        const Error& e = result.error();
        EXPECT_EQ(e.kind, ErrorKind::Io) << where << ": " << e.message;
        EXPECT_EQ(e.systemError, code) << where;
        EXPECT_NE(e.syscall, nullptr) << where;
        EXPECT_NE(e.message.find(std::strerror(code)), std::string::npos) << where << ": " << e.message;
        EXPECT_TRUE(now == original || now == expected) << where << ": the file is neither old nor new";
        if (e.syscall) Faults::failedBy[e.syscall] += 1;
      }
      nextCall(file);
      const Bytes after = readFile(file);
      EXPECT_TRUE(after == now) << where << ": the next call changed the file";
      EXPECT_TRUE(everythingLeft().empty()) << where << ": " << (everythingLeft().empty() ? "" : everythingLeft()[0]);
      if (failAt > 500) {
        ADD_FAILURE() << "the commit never ends";
        return failurePoints;
      }
    }
  }

  Scratch scratch_;
};

const CommitKind kKinds[] = {
    {"in place", [](const fs::path&) {}, [](EditPlan& p) { ASSERT_TRUE(p.replace(1000, 200, pattern(200, 9))); }},
    {"streamed", [](const fs::path&) {}, [](EditPlan& p) { ASSERT_TRUE(p.insert(0, pattern(3000, 4))); }},
    {"staged copy (a second hard link)",
     [](const fs::path& file) { fs::create_hard_link(file, file.parent_path() / "twin.mp3"); },
     [](EditPlan& p) { ASSERT_TRUE(p.insert(0, pattern(3000, 4))); }},
    {"in place, the journal in the state folder", [](const fs::path&) {},
     [](EditPlan& p) { ASSERT_TRUE(p.replace(1000, 200, pattern(200, 9))); }, true},
    {"staged copy in the state folder", [](const fs::path&) {},
     [](EditPlan& p) { ASSERT_TRUE(p.insert(0, pattern(3000, 4))); }, true},
};

TEST_F(CommitFaults, EveryFailingCallLeavesTheOldOrTheNewFile) {
  for (const CommitKind& kind : kKinds) {
    const long points = sweep(kind, EIO);
    EXPECT_GT(points, 5) << kind.name;
    RecordProperty(kind.name, static_cast<int>(points));
    std::printf("[ failure points ] %s: %ld\n", kind.name, points);
  }
}

TEST_F(CommitFaults, AFailedSyncInTheTailKeepsTheJournalForTheNextCall) {
  // The call has settled; the tail's sync fails (EIO): nothing is removed,
  // and the next call replays the journal (writing the new bytes again and
  // syncing them) or finishes the copy, then removes what was left.
  for (const CommitKind& kind : kKinds) {
    if (std::string(kind.name) == "streamed") continue;  // a rewrite has no tail
    const fs::path file = scratch_ / "song.mp3";
    const Bytes original = pattern(64 * 1024, 1);
    const Bytes expected = applied(original, kind.edit);
    for (const auto& e : fs::directory_iterator(scratch_.dir()))
      if (e.path().filename() != "state") fs::remove(e.path());
    writeFile(file, original);
    kind.make(file);
    {
      auto opened = openLocked(file.string(), FileSource::Mode::ReadWrite);
      ASSERT_TRUE(opened);
      auto place = resolvedPlace(file.string(), opened->throughLink);
      ASSERT_TRUE(place);
      auto source = FileSource::adopt(std::move(opened->fd));
      ASSERT_TRUE(source);
      Result<CommitTail> tail = std::unexpected(Error{});
      {
        EditPlan plan(*source);
        kind.edit(plan);
        FailingScope refusing(0, EIO, kind.refuseBeside);
        tail = commitFile(*place, source->fd(), *source, plan);
      }
      ASSERT_TRUE(tail) << kind.name << ": " << tail.error().message;
      ASSERT_TRUE(tail->pending()) << kind.name;
      EXPECT_EQ(readFile(file), expected) << kind.name << ": settled before the new bytes were in the file";
      tail->keep(std::move(*source));
      tail->keep(std::move(*place));
      FailingScope failing(1, EIO, kind.refuseBeside);
      const Status finished = tail->finish();
      ASSERT_FALSE(finished) << kind.name;
      EXPECT_STREQ(finished.error().syscall, "fsync") << kind.name;
      EXPECT_EQ(finished.error().systemError, EIO) << kind.name;
      EXPECT_EQ(Faults::calls, 1) << kind.name << ": the tail went on after its sync failed";
    }
    EXPECT_FALSE(everythingLeft().empty()) << kind.name << ": the journal went without the file's sync";
    nextCall(file);
    EXPECT_EQ(readFile(file), expected) << kind.name;
    EXPECT_TRUE(everythingLeft().empty()) << kind.name;
  }
}

TEST_F(CommitFaults, AnInterruptedCallIsRetried) {
  // EINTR at any call is retried where it happened: every commit resolves
  // with the new file.
  for (const CommitKind& kind : kKinds) {
    const fs::path file = scratch_ / "song.mp3";
    const Bytes original = pattern(64 * 1024, 1);
    const Bytes expected = applied(original, kind.edit);
    for (long failAt = 1; failAt < 200; ++failAt) {
      for (const auto& e : fs::directory_iterator(scratch_.dir()))
        if (e.path().filename() != "state") fs::remove(e.path());
      writeFile(file, original);
      kind.make(file);
      const auto result = commitFailing(file, kind, failAt, EINTR);
      const bool reached = Faults::calls >= failAt;
      EXPECT_TRUE(result) << kind.name << ", call " << failAt << ": " << (result ? "" : result.error().message);
      EXPECT_EQ(readFile(file), expected) << kind.name << ", call " << failAt;
      EXPECT_TRUE(everythingLeft().empty()) << kind.name << ", call " << failAt;
      if (!reached) break;
    }
  }
}

}  // namespace
}  // namespace tw
