#include "binding/allocator_tuning.h"

#include <cstdlib>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tw::binding {

namespace {

#if defined(__GLIBC__)
/// A call reads a tag of up to a few hundred KiB and frees it again, on
/// whichever worker ran it. With glibc's defaults (memory above 128 KiB freed
/// at the top of a thread's heap goes back to the system at once) every call
/// faults its pages in anew: about fifteen page faults per read of an MP3
/// with a cover, and half its processor time. These are the values glibc's
/// own sliding threshold takes after a 4 MiB block has been freed once:
/// blocks up to 4 MiB come from the heaps, and a heap keeps up to 8 MiB free
/// at its top. Larger blocks (the streamed copy of a large file) are mapped
/// and unmapped as before.
constexpr int kMapAbove = 4 << 20;
constexpr int kKeepAtTop = 8 << 20;

bool userTuned() {
  for (const char* name : {"MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_", "GLIBC_TUNABLES"})
    if (std::getenv(name) != nullptr) return true;
  return false;
}
#endif

}  // namespace

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    if (userTuned()) return;
    mallopt(M_MMAP_THRESHOLD, kMapAbove);
    mallopt(M_TRIM_THRESHOLD, kKeepAtTop);
  });
#endif
}

}  // namespace tw::binding
