#include "src/util/file_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>

namespace tw {

namespace {

// The longest part of the file's name kept in a commit file's name, leaving
// room for the dot, the hash and the suffix within NAME_MAX (255).
constexpr std::size_t kMaxNamePart = 200;

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

Result<FilePlace> placeOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "/name" lives in the root folder; a name without a slash in the current one.
  const std::string folder = slash == std::string::npos ? std::string(1, '.')
                             : slash == 0               ? std::string(1, '/')
                                                        : path.substr(0, slash);
  FilePlace place;
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  int fd;
  do fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errors::os(errno));
  place.folder = UniqueFd(fd);
  nameCommitFiles(place);
  return place;
}

}  // namespace

void nameCommitFiles(FilePlace& place) {
  std::string base(1, '.');
  base.append(place.name, 0, kMaxNamePart);
  if (place.name.size() > kMaxNamePart) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(fnv1a(place.name)));
    base.append(hash);
  }
  place.journal = base;
  place.journal.append(".tagweave-journal");
  place.temp = std::move(base);
  place.temp.append(".tagweave-new");
}

Result<FilePlace> resolvedPlace(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return fail(errors::os(errno));
  return placeOf(real.get());
}

Result<FilePlace> literalPlace(const std::string& path) { return placeOf(path); }

}  // namespace tw
