#pragma once
// The processor's hint for a spin-wait loop: on x86 PAUSE, on ARM YIELD, so a
// thread that polls an atomic lets its sibling hyper-thread run and uses less
// power; elsewhere nothing.

namespace tw {

inline void pauseHint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace tw
