// What the disk's flushes cost, the figures behind the commit's syncs
// (docs/file-commits.md, docs/benchmarks.md). Each case runs on 1, 2, 4, 8
// and 16 threads at once, each thread on its own files in FOLDER, for
// SECONDS each, and prints one line per case and thread count: operations
// per second over all threads, and the latency of one operation (the flush
// and what it waits for) at the median and the 99th percentile.
//   flush_bench FOLDER [SECONDS] [CASE...]
// FOLDER should be on the disk to measure (not tmpfs). The cases:
//   new-fsync       a new 256-byte file (a journal): create, write, fsync,
//                   close, unlink (unlink not synced; not timed)
//   new-fdatasync   the same with fdatasync
//   new-odsync      the same, opened O_DSYNC, no sync call
//   new-rwfdsync    the same, written by pwritev2(RWF_DSYNC), no sync call
//   new-fsync-100k  a new 100 KiB file, fsync (a journal with a cover in it)
//   new-fsync-keep  new-fsync under a new name each time, none removed until
//                   the case ends (what the removals cost the next syncs:
//                   freed blocks, discards on a file system mounted so)
//   unlink          the removal of a synced new 256-byte file, timed
//   over-fdatasync  4 KiB written over bytes of an existing 1 MiB file, then
//                   fdatasync (a commit in place's tail)
//   over-sfr        the same with sync_file_range(SYNC_FILE_RANGE_WRITE)
//                   right after the write, then fdatasync
//   over-sfr-gap    the same with a 300 us gap between the two (the time a
//                   call takes to settle before its tail)
//   grow-fdatasync  4 KiB appended to a file (a new size), then fdatasync
//   prealloc-fdatasync  4 KiB written into room fallocate'd earlier
//                   (unwritten extents), then fdatasync
//   commit          a commit in place: new-fsync's journal, then 4 KiB over
//                   the file, fdatasync, unlink the journal
//   commit-jdatasync  the same with the journal's fdatasync
//   commit-keep     commit with new-fsync-keep's journals: none removed
//                   until the case ends
// With no CASE every case runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kJournalBytes = 256;
constexpr std::size_t kBigJournalBytes = 100 * 1024;
constexpr std::size_t kWriteBytes = 4096;
constexpr off_t kFileBytes = 1 << 20;
constexpr int kThreadCounts[] = {1, 2, 4, 8, 16};

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

void writeAll(int fd, const std::vector<char>& bytes, off_t at) {
  check(::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size()), "pwrite");
}

/// One thread's files and state; `step` is one timed operation.
struct Lane {
  std::string folder;
  int index = 0;
  int file = -1;
  off_t end = 0;
  unsigned seed = 1;
  std::vector<char> small = std::vector<char>(kJournalBytes, 'j');
  std::vector<char> big = std::vector<char>(kBigJournalBytes, 'J');
  std::vector<char> block = std::vector<char>(kWriteBytes, 'b');

  std::string path(const char* what) const { return folder + "/" + what + "-" + std::to_string(index); }

  /// A synced 1 MiB file of written blocks (no holes, no unwritten extents).
  void makeFile() {
    file = ::open(path("file").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(file >= 0, "open file");
    std::vector<char> fill(kFileBytes, 'f');
    writeAll(file, fill, 0);
    check(::fsync(file) == 0, "fsync file");
    end = kFileBytes;
  }
  void closeFile() {
    if (file >= 0) ::close(file);
    ::unlink(path("file").c_str());
    file = -1;
  }
  off_t somewhere() {
    seed = seed * 1103515245 + 12345;
    return static_cast<off_t>((seed >> 8) % (kFileBytes / kWriteBytes - 1)) * static_cast<off_t>(kWriteBytes);
  }

  void journal(const std::vector<char>& bytes, int flags, int (*sync)(int)) {
    const std::string name = path("journal");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0600);
    check(fd >= 0, "open journal");
    writeAll(fd, bytes, 0);
    if (sync) check(sync(fd) == 0, "sync journal");
    ::close(fd);
  }
  void dropJournal() { ::unlink(path("journal").c_str()); }
  /// new-fsync-keep's journals: one more name each time.
  int kept = 0;
  void keepJournal(int (*sync)(int) = ::fsync) {
    const std::string name = path("kept") + "-" + std::to_string(kept++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open journal");
    writeAll(fd, small, 0);
    check(sync(fd) == 0, "fsync journal");
    ::close(fd);
  }
  void dropKept() {
    for (int i = 0; i < kept; ++i) ::unlink((path("kept") + "-" + std::to_string(i)).c_str());
    kept = 0;
  }
  void journalRwfDsync() {
    const std::string name = path("journal");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open journal");
    iovec v{small.data(), small.size()};
    check(::pwritev2(fd, &v, 1, 0, RWF_DSYNC) == static_cast<ssize_t>(small.size()), "pwritev2");
    ::close(fd);
  }
  void overwrite(bool startWriteback, std::chrono::microseconds gap) {
    const off_t at = somewhere();
    writeAll(file, block, at);
    if (startWriteback) check(::sync_file_range(file, at, kWriteBytes, SYNC_FILE_RANGE_WRITE) == 0, "sync_file_range");
    if (gap.count() > 0) std::this_thread::sleep_for(gap);
    check(::fdatasync(file) == 0, "fdatasync");
  }
  void grow() {
    writeAll(file, block, end);
    end += kWriteBytes;
    check(::fdatasync(file) == 0, "fdatasync");
    if (end > 64 * kFileBytes) {
      check(::ftruncate(file, kFileBytes) == 0, "ftruncate");
      end = kFileBytes;
    }
  }
  void intoReserved() {
    if (end >= kFileBytes) {
      check(::ftruncate(file, 0) == 0, "ftruncate");
      check(::fsync(file) == 0, "fsync");
      check(::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, kFileBytes) == 0, "fallocate");
      check(::fsync(file) == 0, "fsync");
      end = 0;
    }
    writeAll(file, block, end);
    end += kWriteBytes;
    check(::fdatasync(file) == 0, "fdatasync");
  }
};

struct Case {
  const char* name;
  bool needsFile;
  /// The timed operation, and an untimed one after it.
  std::function<void(Lane&)> step;
  std::function<void(Lane&)> after;
};

std::vector<Case> cases() {
  auto none = [](Lane&) {};
  auto drop = [](Lane& l) { l.dropJournal(); };
  return {
      {"new-fsync", false, [](Lane& l) { l.journal(l.small, 0, ::fsync); }, drop},
      {"new-fdatasync", false, [](Lane& l) { l.journal(l.small, 0, ::fdatasync); }, drop},
      {"new-odsync", false, [](Lane& l) { l.journal(l.small, O_DSYNC, nullptr); }, drop},
      {"new-rwfdsync", false, [](Lane& l) { l.journalRwfDsync(); }, drop},
      {"new-fsync-100k", false, [](Lane& l) { l.journal(l.big, 0, ::fsync); }, drop},
      {"new-fsync-keep", false, [](Lane& l) { l.keepJournal(); }, none},
      {"unlink", false, [](Lane& l) { l.dropJournal(); }, [](Lane& l) { l.journal(l.small, 0, ::fsync); }},
      {"over-fdatasync", true, [](Lane& l) { l.overwrite(false, {}); }, none},
      {"over-sfr", true, [](Lane& l) { l.overwrite(true, {}); }, none},
      {"over-sfr-gap", true, [](Lane& l) { l.overwrite(true, std::chrono::microseconds(300)); }, none},
      {"grow-fdatasync", true, [](Lane& l) { l.grow(); }, none},
      {"prealloc-fdatasync", true, [](Lane& l) { l.intoReserved(); }, none},
      {"commit", true,
       [](Lane& l) {
         l.journal(l.small, 0, ::fsync);
         l.overwrite(false, {});
         l.dropJournal();
       },
       none},
      {"commit-jdatasync", true,
       [](Lane& l) {
         l.journal(l.small, 0, ::fdatasync);
         l.overwrite(false, {});
         l.dropJournal();
       },
       none},
      {"commit-keep", true,
       [](Lane& l) {
         l.keepJournal();
         l.overwrite(false, {});
       },
       none},
  };
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void run(const Case& c, const std::string& folder, int threads, double seconds) {
  std::vector<Lane> lanes(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    lanes[i].folder = folder;
    lanes[i].index = i;
    lanes[i].seed = static_cast<unsigned>(i * 7919 + 1);
    if (c.needsFile) lanes[i].makeFile();
  }
  if (c.name == std::string("prealloc-fdatasync"))
    for (Lane& l : lanes) l.end = kFileBytes;
  // The files were synced when made.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      while (!stop.load()) {
        const auto start = Clock::now();
        c.step(lanes[i]);
        latencies[i].push_back(micros(Clock::now() - start));
        c.after(lanes[i]);
      }
    });
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& w : workers) w.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  const auto at = [&](double q) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))]; };
  std::printf("%-20s threads %2d  %8.0f ops/s  %7.0f per thread  p50 %7.0f us  p99 %7.0f us\n", c.name, threads,
              static_cast<double>(all.size()) / elapsed, static_cast<double>(all.size()) / elapsed / threads,
              at(0.5), at(0.99));
  std::fflush(stdout);
  for (Lane& l : lanes) {
    l.dropJournal();
    l.dropKept();
    l.closeFile();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: flush_bench FOLDER [SECONDS] [CASE...]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  std::vector<std::string> wanted(argv + std::min(argc, 3), argv + argc);
  for (const Case& c : cases()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    for (int threads : kThreadCounts) run(c, folder, threads, seconds);
  }
  return 0;
}
