#include "src/util/file_place.h"

#include <cstdint>
#include <cstdio>

namespace tw {

namespace {

// The longest part of the file's name kept in a commit file's name, leaving
// room for the dot, the hash and the suffix within NAME_MAX (255).
constexpr std::size_t kMaxNamePart = 200;
constexpr const char* kJournalSuffix = ".tagweave-journal";
constexpr const char* kTempSuffix = ".tagweave-new";

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

/// "folder/name", or "name" in the current folder.
std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of(kSeparators);
  // "/name" lives in the root folder; a name without a slash in the current one.
  folder = slash == std::string::npos ? std::string() : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
#ifdef _WIN32
  // "C:\name" lives in the drive's root folder, not in "C:" (the drive's current one).
  if (folder.size() == 2 && folder[1] == ':') folder = path.substr(0, 3);
#endif
  name = slash == std::string::npos ? path : path.substr(slash + 1);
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
  place.journal = base + kJournalSuffix;
  place.temp = std::move(base);
  place.temp.append(kTempSuffix);
}

Result<CommitNames> commitNames(const std::string& path, bool throughLink) {
  CommitNames names;
  if (throughLink) {
    auto real = platform::resolvePath(path);
    if (!real) return std::unexpected(real.error());
    splitPath(*real, names.folder, names.name);
  } else {
    splitPath(path, names.folder, names.name);
  }
  FilePlace place;
  place.name = names.name;
  nameCommitFiles(place);
  names.journal = std::move(place.journal);
  names.temp = std::move(place.temp);
  return names;
}

Result<FilePlace> resolvedPlace(const std::string& path, bool throughLink) {
  auto names = commitNames(path, throughLink);
  if (!names) return std::unexpected(names.error());
  platform::OpenFlags flags;
  flags.folder = true;
  auto folder = platform::open(names->folder.empty() ? std::string(1, '.') : names->folder, flags);
  if (!folder) return std::unexpected(folder.error());
  FilePlace place;
  place.folder = UniqueFd(*folder);
  place.name = std::move(names->name);
  place.journal = std::move(names->journal);
  place.temp = std::move(names->temp);
  return place;
}

Result<FilePlace> resolvedPlace(const std::string& path) {
  auto named = platform::statPath(path, platform::StatOf::Link);
  if (!named) return std::unexpected(named.error());
  return resolvedPlace(path, named->symbolicLink);
}

void nameStateFiles(FilePlace& place, const platform::FileInfo& file) {
  char base[48];
  std::snprintf(base, sizeof base, "%llx-%llx", static_cast<unsigned long long>(file.device),
                static_cast<unsigned long long>(file.inode));
  place.name.clear();
  place.journal = std::string(base) + kJournalSuffix;
  place.temp = std::string(base) + kTempSuffix;
}

Result<FilePlace> statePlace(const platform::FileInfo& file) {
  Error last{"no state folder"};
  for (const std::string& candidate : platform::stateFolderCandidates()) {
    auto folder = platform::openStateFolder(candidate);
    if (!folder) {
      last = std::move(folder.error());
      last.message = candidate + ": " + last.message;
      continue;
    }
    FilePlace place;
    place.folder = UniqueFd(*folder);
    nameStateFiles(place, file);
    return place;
  }
  return std::unexpected(std::move(last));
}

std::vector<FilePlace> statePlacesHolding(const platform::FileInfo& file) {
  std::vector<FilePlace> places;
  FilePlace names;
  nameStateFiles(names, file);
  for (const std::string& candidate : platform::stateFolderCandidates()) {
    if (!platform::pathExists(inFolder(candidate, names.journal), platform::StatOf::Link)) continue;
    // Only the user's own folder: a journal in a folder someone else made
    // (in the shared temporary folder) is never replayed.
    auto folder = platform::openStateFolder(candidate);
    if (!folder) continue;
    FilePlace place;
    place.folder = UniqueFd(*folder);
    nameStateFiles(place, file);
    places.push_back(std::move(place));
  }
  return places;
}

}  // namespace tw
