#pragma once
// Helpers of the tests that work on real files: a scratch folder, whole-file
// reads and writes, and a forked child that may run as an unprivileged user.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tw::test_files {

namespace fs = std::filesystem;

/// The user and group id of "nobody".
inline constexpr uid_t kNobody = 65534;

/// A fresh folder under the system's temporary folder, open to every user so
/// that a child running as nobody can work in it; removed with its content.
class Scratch {
 public:
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "tw-scratch-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    dir_ = templ;
    fs::permissions(dir_, fs::perms::all);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

inline void writeFile(const fs::path& path, const Bytes& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), mode);
}

inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes out(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

/// Bytes 0, 7, 14, ... from `seed` on: content that tells versions apart.
inline Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

inline struct stat statOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

/// Names in the folder that look like our temporary files.
inline std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.find(".tagweave-") != std::string::npos) out.push_back(name);
  }
  return out;
}

/// Limits the files this process writes to `bytes`, with SIGXFSZ ignored so
/// that a write past the limit fails with EFBIG instead of killing it.
inline bool limitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {
    bytes, bytes
  };
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

/// Runs `body` in a forked child and returns its exit code (100 + the signal
/// when it was killed). With `unprivileged`, a child of root runs as nobody,
/// so that permission bits bind it as they bind any other user; a child of
/// anyone else keeps its user. The child leaves through _exit, so no
/// exit-time hooks run there.
inline int inChild(bool unprivileged, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace tw::test_files
