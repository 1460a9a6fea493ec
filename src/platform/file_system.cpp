// The retried calls with their Error, over whichever table is in use. The
// only place that retries an interrupted call and the only place that turns a
// system's code into an Error.
#include "src/platform/file_system.h"

#include <algorithm>
#include <atomic>

namespace tw::platform {

namespace {

/// The largest piece one read or write asks for.
constexpr std::size_t kPiece = std::size_t{1} << 20;
/// The largest piece one kernel copy asks for.
constexpr std::uint64_t kCopyPiece = std::uint64_t{1} << 30;

// Null stands for the system's own table, so the functions below work before any replacement has
// been made.
std::atomic<const FileCalls*> current{nullptr};
// Storage for the replacement table. It is a copy, so the table handed to `replaceFileCalls` need
// not outlive that call.
FileCalls replaced;

// The acquire load pairs with the release store in `replaceFileCalls`: a thread that sees the
// pointer also sees the filled copy behind it. The wrappers call this inside their lambdas, so the
// table is looked up again for each attempt.
const FileCalls& calls() {
  const FileCalls* table = current.load(std::memory_order_acquire);
  return table ? *table : defaultFileCalls();
}

/// Runs `attempt` until it is not interrupted; an Outcome<T> or an int code.
template <class F>
auto retried(F&& attempt) {
  // There is no limit on attempts: a call that keeps being interrupted keeps being repeated, and
  // any other outcome, success or failure, leaves at once.
  for (;;) {
    auto outcome = attempt();
    if constexpr (std::is_same_v<decltype(outcome), int>) {
      if (!isInterrupted(outcome)) return outcome;
    } else {
      if (outcome || !isInterrupted(outcome.error())) return outcome;
    }
  }
}

// `call` matters only on failure, where it names the system call in the Error. On success the
// value is moved out, which spares a copy of a resolved path's string.
template <class T>
Result<T> mapped(Call call, Outcome<T> outcome) {
  if (!outcome) return std::unexpected(systemFailure(call, outcome.error()));
  return std::move(*outcome);
}

// Overload for the calls that give a bare code, where 0 means success.
Status mapped(Call call, int code) {
  if (code != 0) return std::unexpected(systemFailure(call, code));
  return {};
}

}  // namespace

// The names are the same on every platform, and variants share one: `openAt` reports "open",
// `statPath` and `statAt` report "stat", and a data-only sync reports "fsync". The final return is
// reached only by a value outside the enumerators.
const char* callName(Call call) {
  switch (call) {
    case Call::Open:
      return "open";
    case Call::Close:
      return "close";
    case Call::Read:
      return "read";
    case Call::Write:
      return "write";
    case Call::Sync:
      return "fsync";
    case Call::Truncate:
      return "ftruncate";
    case Call::Reserve:
      return "fallocate";
    case Call::SizeLimit:
      return "getrlimit";
    case Call::Lock:
      return "flock";
    case Call::Stat:
      return "stat";
    case Call::Rename:
      return "rename";
    case Call::Unlink:
      return "unlink";
    case Call::MakeFolder:
      return "mkdir";
    case Call::CopyRange:
      return "copy_file_range";
    case Call::SetOwner:
      return "fchown";
    case Call::SetPermissions:
      return "fchmod";
    case Call::ListAttributes:
      return "flistxattr";
    case Call::GetAttribute:
      return "fgetxattr";
    case Call::SetAttribute:
      return "fsetxattr";
    case Call::ResolvePath:
      return "realpath";
    case Call::SeekEnd:
      return "lseek";
    case Call::SetBlocking:
      return "fcntl";
  }
  return "unknown";
}

const FileCalls& fileCalls() { return calls(); }

// The copy must be complete before the pointer is published. A second replacement overwrites the
// same storage in place, which is why no other thread may be in a call at that time.
void replaceFileCalls(const FileCalls& table) {
  replaced = table;
  current.store(&replaced, std::memory_order_release);
}

void restoreFileCalls() { current.store(nullptr, std::memory_order_release); }

Error systemFailure(Call call, int code) {
  Error error{systemMessage(code), ErrorKind::Io, code};
  error.syscall = callName(call);
  return error;
}

Result<FileHandle> open(const std::string& path, const OpenFlags& flags) {
  return mapped(Call::Open, retried([&] { return calls().open(path.c_str(), flags); }));
}

Result<FileHandle> openAt(FileHandle folder, const std::string& name, const OpenFlags& flags) {
  return mapped(Call::Open, retried([&] { return calls().openAt(folder, name.c_str(), flags); }));
}

// The one wrapper that does not go through `retried`: once the handle is released, its number may
// already belong to a file opened by another thread, and a second close would hit that file.
Status close(FileHandle file) {
  // The handle is gone whatever close says; an interrupted close is done.
  const int code = calls().close(file);
  if (code != 0 && !isInterrupted(code)) return std::unexpected(systemFailure(Call::Close, code));
  return {};
}

// Short reads are normal: `done` advances by what arrived and the next request starts there. With
// full reads, 2.5 MiB takes requests of 1, 1 and 0.5 MiB. An empty `out` succeeds without a system
// call; after a failure, `out` may be partly filled.
Status readAll(FileHandle file, std::span<std::uint8_t> out, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t want = std::min(out.size() - done, kPiece);
    auto got = retried([&] { return calls().readAt(file, out.subspan(done, want), offset + done); });
    if (!got) return std::unexpected(systemFailure(Call::Read, got.error()));
    // Zero bytes with room still left means the data ended early; without this return the loop
    // would never finish.
    if (*got == 0) return fail(errors::kFillWholeBuffer);
    done += *got;
  }
  return {};
}

// Nothing is rolled back on failure: the pieces written before it stay in the file.
Status writeAll(FileHandle file, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(bytes.size() - done, kPiece);
    auto put = retried([&] { return calls().writeAt(file, bytes.subspan(done, want), offset + done); });
    if (!put) return std::unexpected(systemFailure(Call::Write, put.error()));
    if (*put == 0) return fail(errors::kWriteWholeBuffer);
    done += *put;
  }
  return {};
}

Status sync(FileHandle file, SyncKind kind) {
  return mapped(Call::Sync, retried([&] { return calls().sync(file, kind); }));
}

Status truncate(FileHandle file, std::uint64_t size) {
  return mapped(Call::Truncate, retried([&] { return calls().truncate(file, size); }));
}

Status reserve(FileHandle file, std::uint64_t size) {
  const int code = retried([&] { return calls().reserve(file, size); });
  // Only a lack of room counts as failure. Every other code passes, not just an unsupported call,
  // so success does not prove that the room was reserved.
  if (code != 0 && isNoSpace(code)) return std::unexpected(systemFailure(Call::Reserve, code));
  return {};
}

Result<std::uint64_t> sizeLimit() {
  return mapped(Call::SizeLimit, retried([&] { return calls().sizeLimit(); }));
}

// There are three outcomes: an Error, true for a lock taken, and false for one held elsewhere.
// Testing only whether the Result has a value would mistake the last for success.
Result<bool> lock(FileHandle file, LockKind kind, LockWait wait) {
  return mapped(Call::Lock, retried([&] { return calls().lock(file, kind, wait); }));
}

Result<FileInfo> stat(FileHandle file) {
  return mapped(Call::Stat, retried([&] { return calls().stat(file); }));
}

Result<FileInfo> statPath(const std::string& path, StatOf what) {
  return mapped(Call::Stat, retried([&] { return calls().statPath(path.c_str(), what); }));
}

// Any failure gives false, a refused permission included, so false does not prove that the name is
// free.
bool pathExists(const std::string& path, StatOf what) {
  return retried([&] { return calls().statPath(path.c_str(), what); }).has_value();
}

Result<FileInfo> statAt(FileHandle folder, const std::string& name) {
  return mapped(Call::Stat, retried([&] { return calls().statAt(folder, name.c_str()); }));
}

Status renameAt(FileHandle folder, const std::string& from, const std::string& to) {
  return mapped(Call::Rename, retried([&] { return calls().renameAt(folder, from.c_str(), to.c_str()); }));
}

Status unlinkAt(FileHandle folder, const std::string& name) {
  const int code = retried([&] { return calls().unlinkAt(folder, name.c_str()); });
  // Accepting a missing name lets a removal be repeated without harm.
  if (code != 0 && !isNotFound(code)) return std::unexpected(systemFailure(Call::Unlink, code));
  return {};
}

Status makeFolder(const std::string& path, unsigned mode) {
  const int code = retried([&] { return calls().makeFolder(path.c_str(), mode); });
  // On POSIX this code also comes back when the name belongs to something other than a folder, so
  // success does not prove that a folder is there. An existing folder keeps its own permissions;
  // `mode` is not applied to it.
  if (code != 0 && !isAlreadyExists(code)) return std::unexpected(systemFailure(Call::MakeFolder, code));
  return {};
}

// The offsets and `length` are taken by value and serve as cursors, so a switch from kernel
// copying to the buffer resumes where the last kernel copy stopped.
Status copyRange(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset,
                 std::uint64_t length) {
  bool kernelCopy = true;
  std::vector<std::uint8_t> buffer;
  while (length > 0) {
    if (kernelCopy) {
      const std::uint64_t want = std::min(length, kCopyPiece);
      auto copied = retried([&] { return calls().copyRange(from, fromOffset, to, toOffset, want); });
      if (copied && *copied > 0) {
        fromOffset += *copied;
        toOffset += *copied;
        length -= *copied;
        continue;
      }
      // A copy of zero bytes while `length` is above zero means the source ended early; this gives
      // the same error as `readAll` in the buffered path.
      if (copied) return fail(errors::kFillWholeBuffer);
      if (!isUnsupported(copied.error())) return std::unexpected(systemFailure(Call::CopyRange, copied.error()));
      kernelCopy = false;  // this pair of files cannot be copied in the kernel
    }
    // Allocated only once the kernel copy is ruled out, then reused. `length` only shrinks, so the
    // first size is enough: with 2.5 MiB left, the buffer is 1 MiB and the pieces are 1, 1 and 0.5
    // MiB.
    if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)));
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const auto piece = std::span(buffer).first(n);
    if (auto s = readAll(from, piece, fromOffset); !s) return s;
    if (auto s = writeAll(to, piece, toOffset); !s) return s;
    fromOffset += n;
    toOffset += n;
    length -= n;
  }
  return {};
}

Result<std::string> resolvePath(const std::string& path) {
  return mapped(Call::ResolvePath, retried([&] { return calls().resolvePath(path.c_str()); }));
}

Result<std::uint64_t> seekEnd(FileHandle file) {
  return mapped(Call::SeekEnd, retried([&] { return calls().seekEnd(file); }));
}

Status setBlocking(FileHandle file) {
  return mapped(Call::SetBlocking, retried([&] { return calls().setBlocking(file); }));
}

// This and the other calls that return raw outcomes still retry interruptions, but build no Error,
// so the caller can sort the code with the classifiers.
int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  return retried([&] { return calls().setOwner(file, owner, group); });
}

int setPermissions(FileHandle file, std::uint32_t permissions) {
  return retried([&] { return calls().setPermissions(file, permissions); });
}

// Asking for the size and fetching the names are separate calls, so the list can change between
// them.
Outcome<std::size_t> listAttributes(FileHandle file, std::span<char> out) {
  return retried([&] { return calls().listAttributes(file, out); });
}

Outcome<std::size_t> getAttribute(FileHandle file, const char* name, std::span<std::uint8_t> out) {
  return retried([&] { return calls().getAttribute(file, name, out); });
}

int setAttribute(FileHandle file, const char* name, std::span<const std::uint8_t> value) {
  return retried([&] { return calls().setAttribute(file, name, value); });
}

}  // namespace tw::platform
