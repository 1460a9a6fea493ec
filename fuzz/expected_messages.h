#pragma once
// The failure texts an operation on the bytes of a whole file may give, so a
// fuzz run and the robustness tests can tell a well-formed failure from a
// garbled or unexpected one.

#include <string_view>

namespace tw::fuzz {

/// True when `text` is one of the audio metadata component's failure texts
/// (fixed texts, "ID3v2: ..." details, the input/output forms, ...).
bool isComponentText(std::string_view text);

/// The failures of reading the bytes of a whole file. A memory source never
/// fails type detection, so only "Failed to read audio file" qualifies.
bool isReadFailure(std::string_view message);
/// A read failure, or "Failed to write audio to buffer: " and a component text.
bool isWriteFailure(std::string_view message);
/// A read failure, or "Failed to write audio file: " and a component text.
bool isClearFailure(std::string_view message);
/// "Failed to write cover image to buffer: " and a write failure.
bool isCoverWriteFailure(std::string_view message);

/// Matches `text` against `pattern`, in which '*' stands for any run of
/// characters (also none).
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace tw::fuzz
