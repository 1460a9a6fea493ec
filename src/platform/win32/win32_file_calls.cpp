// The Windows table of file calls. Paths arrive as UTF-8 and go to the
// system as UTF-16 with the \\?\ prefix, so a path may be longer than
// MAX_PATH (260). Every file is opened with FILE_SHARE_READ | FILE_SHARE_WRITE
// | FILE_SHARE_DELETE, so a program reading the file never blocks a write
// that renames a new file over it. The locks are LockFileEx locks on one byte
// far past any real data (Windows locks are mandatory for the bytes they
// cover; a byte no one reads or writes makes them advisory, as flock is). A
// new file replaces the old one with ReplaceFileW, which gives it the old
// file's ACL, attributes and alternate data streams, or with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) where that
// cannot be done. Error codes are the Win32 codes of GetLastError; the
// message is FormatMessageW's text in UTF-8.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>

#include "src/platform/file_system.h"

namespace tw::platform {

namespace {

/// The locked byte: far past the end of any audio file, below the offsets
/// some file systems refuse.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
/// The largest piece one ReadFile or WriteFile is asked for.
constexpr DWORD kMaxPiece = DWORD{1} << 30;

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle fileOf(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

/// The code of the failed call, never 0.
int lastError() {
  const DWORD code = ::GetLastError();
  return code != 0 ? static_cast<int>(code) : static_cast<int>(ERROR_GEN_FAILURE);
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

/// `path` from its `rootLength` characters on, with "/" as "\\", empty,
/// "." and ".." components resolved, as \\?\ paths need.
std::wstring normalized(const std::wstring& path, std::size_t rootLength) {
  std::wstring out = path.substr(0, rootLength);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  if (out.back() != L'\\') out.push_back(L'\\');
  const std::size_t root = out.size();
  std::size_t at = rootLength;
  while (at <= path.size()) {
    std::size_t end = path.find_first_of(L"\\/", at);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(at, end - at);
    if (part == L"..") {
      if (out.size() > root) {
        out.pop_back();
        out.erase(out.find_last_of(L'\\') + 1);
      }
    } else if (!part.empty() && part != L".") {
      out.append(part).push_back(L'\\');
    }
    at = end + 1;
  }
  if (out.size() > root) out.pop_back();
  return out;
}

/// The system's form of a UTF-8 path: absolute, normalized and prefixed with
/// \\?\ (\\?\UNC\ for a share), which lifts the MAX_PATH limit. A
/// relative path is made absolute by GetFullPathNameW (the current folder).
/// Empty when the path cannot be converted.
std::wstring systemPath(const std::string& path) {
  std::wstring given = wide(path);
  if (given.empty()) return {};
  const auto separator = [&](std::size_t i) { return i < given.size() && (given[i] == L'\\' || given[i] == L'/'); };
  if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) return given;
  if (separator(0) && separator(1)) {
    // \\server\share\...: the share is the root.
    std::size_t server = given.find_first_of(L"\\/", 2);
    std::size_t share = server == std::wstring::npos ? server : given.find_first_of(L"\\/", server + 1);
    if (share == std::wstring::npos) share = given.size();
    return L"\\\\?\\UNC\\" + normalized(given, share).substr(2);
  }
  if (given.size() >= 3 && given[1] == L':' && separator(2)) return L"\\\\?\\" + normalized(given, 3);
  DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + normalized(full, 3);
  return full;
}

/// The paths of the open folders, by handle: the *At calls name files in
/// them. (GetFinalPathNameByHandleW would do, where a system gives it for
/// every path length.)
std::mutex foldersMutex;
std::unordered_map<FileHandle, std::wstring> folders;

/// The path of an open file or folder, in the \\?\ form.
std::wstring pathOf(FileHandle file) {
  {
    std::lock_guard lock(foldersMutex);
    if (auto it = folders.find(file); it != folders.end()) return it->second;
  }
  std::wstring out(512, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handleOf(file), out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

/// `name` in the open folder `folder`.
std::wstring inFolder(FileHandle folder, const char* name) {
  std::wstring base = pathOf(folder);
  if (base.empty()) return {};
  if (base.back() != L'\\') base.push_back(L'\\');
  std::wstring leaf = wide(name);
  std::replace(leaf.begin(), leaf.end(), L'/', L'\\');
  return base + leaf;
}

Outcome<FileHandle> openWide(const std::wstring& path, const OpenFlags& flags) {
  if (path.empty()) return std::unexpected(static_cast<int>(ERROR_INVALID_NAME));
  DWORD access = 0;
  switch (flags.access) {
    case Access::Read:
      access = GENERIC_READ;
      break;
    case Access::ReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case Access::Write:
      access = GENERIC_WRITE;
      break;
  }
  DWORD disposition = OPEN_EXISTING;
  switch (flags.creation) {
    case Creation::Existing:
      disposition = OPEN_EXISTING;
      break;
    case Creation::OrCreate:
      disposition = OPEN_ALWAYS;
      break;
    case Creation::Exclusive:
      disposition = CREATE_NEW;
      break;
    case Creation::Truncated:
      disposition = CREATE_ALWAYS;
      break;
  }
  DWORD attributes = (flags.mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  if (flags.folder) {
    access = GENERIC_READ;
    attributes |= FILE_FLAG_BACKUP_SEMANTICS;  // what opens a folder
  }
  if (flags.noFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(lastError());
  const bool existed =
      disposition == OPEN_EXISTING || (disposition == OPEN_ALWAYS && ::GetLastError() == ERROR_ALREADY_EXISTS);
  if (flags.folder || flags.noFollow || ((access & GENERIC_WRITE) != 0 && existed)) {
    BY_HANDLE_FILE_INFORMATION info{};
    int refusal = 0;
    if (!::GetFileInformationByHandle(handle, &info)) {
      refusal = lastError();
    } else if ((access & GENERIC_WRITE) != 0 && existed && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      // Windows refuses to write a read-only file; so does this, also where
      // the refusal is left to POSIX permissions that do not bind (wine run
      // by root).
      refusal = ERROR_ACCESS_DENIED;
    } else if (flags.folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      refusal = ERROR_DIRECTORY;
    } else if (flags.noFollow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      refusal = ERROR_CANT_ACCESS_FILE;  // as O_NOFOLLOW refuses a symbolic link
    }
    if (refusal != 0) {
      ::CloseHandle(handle);
      return std::unexpected(refusal);
    }
  }
  if (flags.folder) {
    std::lock_guard lock(foldersMutex);
    folders[fileOf(handle)] = path;
  }
  return fileOf(handle);
}

Outcome<FileHandle> winOpen(const char* path, const OpenFlags& flags) { return openWide(systemPath(path), flags); }

Outcome<FileHandle> winOpenAt(FileHandle folder, const char* name, const OpenFlags& flags) {
  return openWide(inFolder(folder, name), flags);
}

int winClose(FileHandle file) {
  {
    std::lock_guard lock(foldersMutex);
    folders.erase(file);
  }
  return ::CloseHandle(handleOf(file)) ? 0 : lastError();
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

Outcome<std::size_t> winReadAt(FileHandle file, std::span<std::uint8_t> out, std::uint64_t offset) {
  OVERLAPPED ov = at(offset);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), kMaxPiece));
  if (!::ReadFile(handleOf(file), out.data(), want, &got, &ov)) {
    const int code = lastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(code);
  }
  return static_cast<std::size_t>(got);
}

Outcome<std::size_t> winWriteAt(FileHandle file, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  OVERLAPPED ov = at(offset);
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxPiece));
  if (!::WriteFile(handleOf(file), bytes.data(), want, &put, &ov)) return std::unexpected(lastError());
  return static_cast<std::size_t>(put);
}

bool isFolderHandle(FileHandle file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(handleOf(file), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int winSync(FileHandle file, SyncKind) {
  if (::FlushFileBuffers(handleOf(file))) return 0;
  const int code = lastError();
  // A folder cannot be flushed on Windows; its entries are the file
  // system's own journaled metadata.
  if (isFolderHandle(file)) return 0;
  return code;
}

int winTruncate(FileHandle file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

int winReserve(FileHandle, std::uint64_t) { return ERROR_NOT_SUPPORTED; }

Outcome<std::uint64_t> winSizeLimit() { return UINT64_MAX; }

Outcome<bool> winLock(FileHandle file, LockKind kind, LockWait wait) {
  OVERLAPPED ov = at(kLockOffset);
  DWORD flags = kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (wait == LockWait::Try) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (::LockFileEx(handleOf(file), flags, 0, 1, 0, &ov)) return true;
  const int code = lastError();
  if (wait == LockWait::Try && (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)) return false;
  return std::unexpected(code);
}

FileInfo infoOf(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  info.device = data.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.links = data.nNumberOfLinks;
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.kind = folder ? FileKind::Folder : FileKind::Regular;
  // What a POSIX mode says of a Windows file: the read-only attribute.
  info.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (folder) info.permissions |= 0111;
  return info;
}

Outcome<FileInfo> winStat(FileHandle file) {
  if (::GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
    FileInfo other;
    other.kind = FileKind::Other;
    return other;
  }
  BY_HANDLE_FILE_INFORMATION data{};
  if (!::GetFileInformationByHandle(handleOf(file), &data)) return std::unexpected(lastError());
  return infoOf(data);
}

Outcome<FileInfo> statWide(const std::wstring& path, StatOf what) {
  if (path.empty()) return std::unexpected(static_cast<int>(ERROR_INVALID_NAME));
  DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
  if (what == StatOf::Link) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(lastError());
  BY_HANDLE_FILE_INFORMATION data{};
  const bool ok = ::GetFileInformationByHandle(handle, &data);
  const int code = ok ? 0 : lastError();
  ::CloseHandle(handle);
  if (!ok) return std::unexpected(code);
  FileInfo info = infoOf(data);
  info.symbolicLink = what == StatOf::Link && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return info;
}

Outcome<FileInfo> winStatPath(const char* path, StatOf what) { return statWide(systemPath(path), what); }

Outcome<FileInfo> winStatAt(FileHandle folder, const char* name) { return statWide(inFolder(folder, name), StatOf::Link); }

int winRenameAt(FileHandle folder, const char* from, const char* to) {
  const std::wstring source = inFolder(folder, from);
  const std::wstring target = inFolder(folder, to);
  if (source.empty() || target.empty()) return ERROR_INVALID_NAME;
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
    return 0;
  }
  // No file to replace, or one ReplaceFileW cannot take over (another file
  // system, attributes it cannot merge): a plain rename over it.
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : lastError();
}

int winUnlinkAt(FileHandle folder, const char* name) {
  const std::wstring path = inFolder(folder, name);
  if (path.empty()) return ERROR_INVALID_NAME;
  return ::DeleteFileW(path.c_str()) ? 0 : lastError();
}

int winMakeFolder(const char* path, unsigned) {
  const std::wstring folder = systemPath(path);
  if (folder.empty()) return ERROR_INVALID_NAME;
  return ::CreateDirectoryW(folder.c_str(), nullptr) ? 0 : lastError();
}

// No kernel copy of a range between two handles: the caller copies through
// a buffer.
Outcome<std::uint64_t> winCopyRange(FileHandle, std::uint64_t, FileHandle, std::uint64_t, std::uint64_t) {
  return std::unexpected(static_cast<int>(ERROR_NOT_SUPPORTED));
}

// Owner, permission bits and extended attributes are POSIX ideas; the
// replacing rename (ReplaceFileW) carries the file's ACL, attributes and
// streams over instead.
int winSetOwner(FileHandle, std::uint32_t, std::uint32_t) { return 0; }
int winSetPermissions(FileHandle, std::uint32_t) { return 0; }
Outcome<std::size_t> winListAttributes(FileHandle, std::span<char>) { return 0; }
Outcome<std::size_t> winGetAttribute(FileHandle, const char*, std::span<std::uint8_t>) {
  return std::unexpected(static_cast<int>(ERROR_NOT_SUPPORTED));
}
int winSetAttribute(FileHandle, const char*, std::span<const std::uint8_t>) { return ERROR_NOT_SUPPORTED; }

Outcome<std::string> winResolvePath(const char* path) {
  OpenFlags flags;
  flags.folder = false;
  const std::wstring given = systemPath(path);
  if (given.empty()) return std::unexpected(static_cast<int>(ERROR_INVALID_NAME));
  const HANDLE handle =
      ::CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(lastError());
  std::wstring real = pathOf(fileOf(handle));
  const int code = real.empty() ? lastError() : 0;
  ::CloseHandle(handle);
  if (real.empty()) return std::unexpected(code);
  return narrow(real.data(), real.size());
}

Outcome<std::uint64_t> winSeekEnd(FileHandle file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(file), &size)) return std::unexpected(lastError());
  return static_cast<std::uint64_t>(size.QuadPart);
}

int winSetBlocking(FileHandle) { return 0; }

constexpr FileCalls kWin32Calls = {
    winOpen,         winOpenAt,       winClose,       winReadAt,         winWriteAt,
    winSync,         winTruncate,     winReserve,     winSizeLimit,      winLock,
    winStat,         winStatPath,     winStatAt,      winRenameAt,       winUnlinkAt,
    winMakeFolder,   winCopyRange,    winSetOwner,    winSetPermissions, winListAttributes,
    winGetAttribute, winSetAttribute, winResolvePath, winSeekEnd,        winSetBlocking,
};

}  // namespace

const FileCalls& defaultFileCalls() { return kWin32Calls; }

std::string systemMessage(int code) {
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    std::size_t length = n;
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
    message = narrow(text, length);
  }
  if (text != nullptr) ::LocalFree(text);
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

bool isInterrupted(int) { return false; }
bool isNotFound(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
bool isAlreadyExists(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }
bool isPermissionRefusal(int code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_PRIVILEGE_NOT_HELD;
}
bool isUnrenamable(int code) {
  return code == ERROR_NOT_SAME_DEVICE || code == ERROR_SHARING_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}
bool isNoSpace(int code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == 1295 /* ERROR_DISK_QUOTA_EXCEEDED */;
}
bool isUnsupported(int code) {
  return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SAME_DEVICE ||
         code == ERROR_INVALID_PARAMETER || code == ERROR_CALL_NOT_IMPLEMENTED;
}
// What the open with `noFollow` gives for a reparse point (see openWide).
bool isSymbolicLinkRefusal(int code) { return code == ERROR_CANT_ACCESS_FILE; }
int fileTooLargeCode() { return ERROR_FILE_TOO_LARGE; }
int isFolderCode() { return ERROR_DIRECTORY; }

std::vector<std::string> stateFolderCandidates() {
  std::vector<std::string> folders;
  // %LOCALAPPDATA%\tagweave, the per-user place for a program's state.
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && local[0] != L'\0') {
    folders.push_back(narrow(local, std::wcslen(local)) + "\\tagweave");
  }
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) folders.push_back(narrow(temp, n) + "tagweave");
  return folders;
}

Result<FileHandle> openStateFolder(const std::string& path) {
  // The user's own profile folders: the system's ACLs keep other users out.
  for (std::size_t slash = path.find_first_of("\\/", 3); slash != std::string::npos;
       slash = path.find_first_of("\\/", slash + 1))
    (void)makeFolder(path.substr(0, slash), 0700);
  if (auto made = makeFolder(path, 0700); !made) return std::unexpected(made.error());
  OpenFlags flags;
  flags.folder = true;
  flags.noFollow = true;
  return open(path, flags);
}

}  // namespace tw::platform

#endif  // _WIN32
