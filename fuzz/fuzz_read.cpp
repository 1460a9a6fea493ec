// Fuzz entry: any bytes go through recognition, reading and two saves (the
// tags as read, then with the primary tag emptied), as a write and a clear
// would take them. Nothing may crash, hang or allocate without bound.

#include <cstddef>
#include <cstdint>

#include "metadata/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tw;
  const ByteSpan input(data, size);
  ViewStream source(input);
  auto type = detectFileType(source);
  if (!type) return 0;
  auto set = readAudioFile(source, *type);
  if (!set) return 0;

  MemoryStream rewritten(Bytes(input.begin(), input.end()));
  (void)saveTags(*set, rewritten, SaveOptions{});

  set->insert(GenericTag(primaryTagFormat(set->type)));
  MemoryStream cleared(Bytes(input.begin(), input.end()));
  (void)saveTags(*set, cleared, SaveOptions{});

  // What a save produced must read again without trouble.
  ViewStream again(rewritten.bytes());
  if (auto t = detectFileType(again); t && *t) (void)readAudioFile(again, *t);
  return 0;
}
