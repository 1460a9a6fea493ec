// The floors of the side-by-side benchmark: what the kernel alone costs.
//   floor_bench read LISTFILE MIN_SECONDS   open, read the first and the last
//                                           64 KiB, close; passes over the
//                                           list until MIN_SECONDS have gone by
//   floor_bench rewrite LISTFILE [WARMUP]   read each file, write a new one
//                                           beside it, fsync, rename it over
//                                           (the files of WARMUP first, untimed)
// LISTFILE holds one path a line. Prints one JSON line: files, seconds,
// failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWindow = 64 * 1024;

std::vector<std::string> readList(const char* listFile) {
  std::vector<std::string> paths;
  std::ifstream in(listFile);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  return paths;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Closes the descriptor on each return path. A failed open is held as a negative number and not
// closed; copying is deleted because two owners would close the same descriptor twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The buffer must already hold kWindow bytes, since pread writes straight into it. Both reads land
// at its start, so the second overwrites the first. A short count passes, and only a negative
// result fails, so an empty file succeeds.
bool readEdges(const std::string& path, std::vector<char>& buffer) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (::pread(fd.get(), buffer.data(), kWindow, 0) < 0) return false;
  // A file of 100 KiB gives a tail at 36 KiB, so the two reads overlap by 28 KiB; at 64 KiB or
  // less the tail is 0 and the same bytes are read twice. Without the comparison the unsigned
  // subtraction would wrap for small files.
  const std::size_t tail = size > kWindow ? size - kWindow : 0;
  return ::pread(fd.get(), buffer.data(), kWindow, static_cast<off_t>(tail)) >= 0;
}

// The kernel may take only part of a write, so the loop moves on by what was accepted. A size of
// zero succeeds without a call.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool rewrite(const std::string& path, std::vector<char>& buffer) {
  std::size_t size = 0;
  {
    const Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    struct stat st{};
    if (::fstat(in.get(), &st) != 0) return false;
    size = static_cast<std::size_t>(st.st_size);
    // Shrinking a vector keeps its capacity, so a smaller file after a larger one needs no new
    // allocation.
    buffer.resize(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(in.get(), buffer.data() + done, size - done, static_cast<off_t>(done));
      // Zero here means the file ended before the size fstat gave; stopping avoids an endless
      // loop.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
  }
  // A name in the same folder keeps the rename within one file system, which rename requires.
  const std::string temporary = path + ".floor-tmp";
  {
    // O_EXCL makes the open fail if the temporary name already exists, rather than overwrite that
    // file.
    const Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) return false;
    // The fsync comes before the rename so that the new bytes are flushed before the path points
    // to them.
    if (!writeAll(out.get(), buffer.data(), size) || ::fsync(out.get()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s read LIST MIN_SECONDS | rewrite LIST\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<std::string> paths = readList(argv[2]);
  std::vector<char> buffer(kWindow);
  std::size_t files = 0;
  std::size_t failures = 0;
  auto start = std::chrono::steady_clock::now();
  if (mode == "read") {
    const double minSeconds = argc > 3 ? std::atof(argv[3]) : 0.0;
    // The body runs before the time is checked, so a missing or zero MIN_SECONDS still gives one
    // full pass. A pass with a failure is the last.
    do {
      for (const std::string& path : paths) {
        if (!readEdges(path, buffer)) ++failures;
        ++files;
      }
    } while (failures == 0 && secondsSince(start) < minSeconds);
  } else if (mode == "rewrite") {
    if (argc > 3)
      for (const std::string& path : readList(argv[3])) rewrite(path, buffer);
    // The clock starts again here, which leaves the warm-up out of the reported seconds.
    start = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
      if (!rewrite(path, buffer)) ++failures;
      ++files;
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("{\"files\":%zu,\"seconds\":%.6f,\"failures\":%zu}\n", files, secondsSince(start), failures);
  return 0;
}
