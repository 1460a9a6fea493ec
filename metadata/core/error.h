#pragma once
// The component's one failure value. Every reader, writer and stream returns
// either its result or an Error carrying the exact text the caller sees.

#include <expected>
#include <string>

namespace tw {

/// What kind of failure an Error is, for code that must branch on it (never
/// on the message text).
enum class ErrorKind {
  /// Not yet classified.
  Unspecified,
  /// The bytes are no audio file of a known type.
  NotAudio,
  /// The file or the request is of a kind the component does not handle.
  Unsupported,
  /// A picture the tag format cannot store.
  UnsupportedPicture,
  /// A size beyond the component's limits.
  TooLarge,
  /// A tag or structure that cannot be parsed.
  Damaged,
  /// The operating system refused a call; `systemError` holds its errno and
  /// `syscall` the call's name.
  Io,
  /// A path the operating system cannot be given (it holds a NUL byte).
  InvalidPath,
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Unspecified;
  /// The system's error code of an Io failure (errno on POSIX, the Win32
  /// error code on Windows), else 0.
  int systemError = 0;
  /// The name of the system call an Io failure came from, as Node names it
  /// ("open", "read", "write", "fsync", "ftruncate", "flock", "rename",
  /// "unlink", ...; see platform::callName in src/platform/file_system.h), or
  /// null where it is not known. A static string.
  const char* syscall = nullptr;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

/// The component's fixed failure texts.
namespace errors {
inline constexpr const char* kNoType = "No format could be determined from the provided file";
inline constexpr const char* kTooMuchData =
    "Attempted to read/write an abnormally large amount of data";
inline constexpr const char* kSizeMismatch =
    "Encountered an invalid item size, either too big or too small to be valid";
inline constexpr const char* kBadPictureData = "Picture: Encountered invalid data";
inline constexpr const char* kUnsupportedPicture =
    "Picture: attempted to write an unsupported picture";
inline constexpr const char* kUnsupportedTag =
    "Attempted to write a tag to a format that does not support it";
inline constexpr const char* kNotATag = "Reading: Expected a tag, found invalid data";
inline constexpr const char* kFillWholeBuffer = "failed to fill whole buffer";
inline constexpr const char* kWriteWholeBuffer = "failed to write whole buffer";
inline constexpr const char* kInvalidSeek = "invalid seek to a negative or overflowing position";

/// The input/output form of a system error: its text and its errno.
struct SystemText {
  /// "<strerror text> (os error N)".
  std::string text;
  int errnum = 0;
  operator std::string() const& { return text; }
  operator std::string() && { return std::move(text); }
};
/// "<strerror text> (os error N)" with its errno.
SystemText os(int errnum);
/// "ID3v2: " + detail.
std::string id3v2(std::string_view detail);
/// "Text decoding: " + detail.
std::string textDecoding(std::string_view detail);
}  // namespace errors

/// An Io failure of the system call `syscall` (a name such as "open", or
/// null): the system's text as the message, and its errno.
inline std::unexpected<Error> failSystem(int errnum, const char* syscall) {
  errors::SystemText text = errors::os(errnum);
  return std::unexpected<Error>(Error{std::move(text.text), ErrorKind::Io, errnum, syscall});
}

/// `fail(errors::os(e))`: an Io failure whose system call is not named.
inline std::unexpected<Error> fail(errors::SystemText text) {
  return std::unexpected<Error>(Error{std::move(text.text), ErrorKind::Io, text.errnum});
}

}  // namespace tw
