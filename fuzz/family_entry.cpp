/*
 * Takes one fuzz input through splitting, type detection, the operation checks and the audio
 * properties, and gathers every violation first so that a single report carries them all.
 */
#include "fuzz/family_entry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fuzz/operation_checks.h"
#include "fuzz/violation_sink.h"
#include "metadata/core/byte_source.h"
#include "metadata/metadata.h"
#include "metadata/properties/audio_properties.h"

namespace tw::fuzz {

int runFamily(const std::uint8_t* data, std::size_t size, std::initializer_list<AudioFileType> family) {
  const SplitInput input = splitInput(ByteSpan(data, size));
  const MemorySource source(input.file);
  auto type = detectFileType(source);
  // Failed detection, no type and a type outside the family are treated alike. libFuzzer takes -1
  // as a request to keep the input out of the corpus.
  if (!type || !*type || std::find(family.begin(), family.end(), **type) == family.end()) return -1;
  std::vector<Violation> violations = checkOperations(input.file, Depth::Full, input.record);
  // The audio properties of bytes in memory: always a value, and a duration
  // that is never negative, infinite or NaN.
  if (auto audio = readAudioProperties(source, **type); !audio) {
    violations.push_back({Severity::Hard, "audio properties failed: " + audio.error().message});
  } else if (audio->duration && !(std::isfinite(*audio->duration) && *audio->duration >= 0)) {
    // An absent duration is accepted; the negated test also catches NaN, which isfinite rejects.
    violations.push_back({Severity::Hard, "audio properties gave a duration that is negative, infinite or NaN"});
  }
  if (!violations.empty()) reportViolations(violations, input.file);
  return 0;
}

}  // namespace tw::fuzz
