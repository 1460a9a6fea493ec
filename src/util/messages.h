#pragma once
// The fixed messages of the operations. The ones ending in ": " are followed
// by the system's or the component's text.

namespace tw::messages {

inline constexpr const char* kGuessFileType = "Failed to guess file type";
inline constexpr const char* kReadAudioFile = "Failed to read audio file";
inline constexpr const char* kNoPrimaryTag = "Failed to get primary tag after been added";
inline constexpr const char* kWriteToBuffer = "Failed to write audio to buffer: ";
inline constexpr const char* kWriteAudioFile = "Failed to write audio file: ";
inline constexpr const char* kOpenFile = "Failed to open file: ";
inline constexpr const char* kReadFile = "Failed to read file: ";
inline constexpr const char* kWriteFile = "Failed to write file: ";
inline constexpr const char* kWriteCover = "Failed to write cover image to buffer: ";

}  // namespace tw::messages
