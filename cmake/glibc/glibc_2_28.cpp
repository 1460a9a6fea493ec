// Lets the prebuilt Linux addon load on glibc 2.28. The C++ runtime linked
// into the addon (and the inline code of its headers) was compiled against a
// newer glibc and refers to symbols that 2.28 lacks or had under an older
// version. The linker redirects each of those references here (--wrap, see
// glibc_2_28.cmake), and each wrapper either calls the function under the
// version 2.28 already had (.symver) or does the same work with calls 2.28 has.
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#if defined(__x86_64__)
#define TW_GLIBC_BASE "GLIBC_2.2.5"
#define TW_GLIBC_FXSTATAT "GLIBC_2.4"
#define TW_STAT_VERSION 1
#elif defined(__aarch64__)
#define TW_GLIBC_BASE "GLIBC_2.17"
#define TW_GLIBC_FXSTATAT "GLIBC_2.17"
#define TW_STAT_VERSION 0
#else
#error "glibc 2.28 compatibility is written for x86-64 and AArch64"
#endif

// Declares `name_pinned` with the type of `name`, bound to `name@version`.
#define TW_PINNED(name, version)             \
  extern "C" decltype(::name) name##_pinned; \
  __asm__(".symver " #name "_pinned, " #name "@" version)

// Before 2.33 stat, fstat, lstat and fstatat were inline wrappers of these.
extern "C" int tw_xstat(int, const char*, struct stat*);
extern "C" int tw_fxstat(int, int, struct stat*);
extern "C" int tw_lxstat(int, const char*, struct stat*);
extern "C" int tw_fxstatat(int, int, const char*, struct stat*, int);
__asm__(".symver tw_xstat, __xstat@" TW_GLIBC_BASE);
__asm__(".symver tw_fxstat, __fxstat@" TW_GLIBC_BASE);
__asm__(".symver tw_lxstat, __lxstat@" TW_GLIBC_BASE);
__asm__(".symver tw_fxstatat, __fxstatat@" TW_GLIBC_FXSTATAT);

// Until 2.34 the thread functions lived in libpthread.so.0 (loaded by every
// Node.js binary) under the base version; 2.34 moved them into libc.so.6
// under a new one and kept the old version as an alias.
TW_PINNED(pthread_create, TW_GLIBC_BASE);
TW_PINNED(pthread_detach, TW_GLIBC_BASE);
TW_PINNED(pthread_join, TW_GLIBC_BASE);
TW_PINNED(pthread_once, TW_GLIBC_BASE);
TW_PINNED(pthread_key_create, TW_GLIBC_BASE);
TW_PINNED(pthread_key_delete, TW_GLIBC_BASE);
TW_PINNED(pthread_getspecific, TW_GLIBC_BASE);
TW_PINNED(pthread_setspecific, TW_GLIBC_BASE);
TW_PINNED(pthread_rwlock_rdlock, TW_GLIBC_BASE);
TW_PINNED(pthread_rwlock_wrlock, TW_GLIBC_BASE);
TW_PINNED(pthread_rwlock_unlock, TW_GLIBC_BASE);
TW_PINNED(pthread_mutex_trylock, TW_GLIBC_BASE);
extern "C" int tw_pthread_key_create_internal(pthread_key_t*, void (*)(void*));
__asm__(".symver tw_pthread_key_create_internal, __pthread_key_create@" TW_GLIBC_BASE);

extern "C" {

int __wrap_stat(const char* path, struct stat* out) { return tw_xstat(TW_STAT_VERSION, path, out); }
int __wrap_fstat(int fd, struct stat* out) { return tw_fxstat(TW_STAT_VERSION, fd, out); }
int __wrap_lstat(const char* path, struct stat* out) { return tw_lxstat(TW_STAT_VERSION, path, out); }
int __wrap_fstatat(int folder, const char* path, struct stat* out, int flags) {
  return tw_fxstatat(TW_STAT_VERSION, folder, path, out, flags);
}
// struct stat and struct stat64 are one layout on both 64-bit targets.
int __wrap_fstat64(int fd, struct stat* out) { return tw_fxstat(TW_STAT_VERSION, fd, out); }

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  return pthread_create_pinned(thread, attr, start, arg);
}
int __wrap_pthread_detach(pthread_t thread) { return pthread_detach_pinned(thread); }
int __wrap_pthread_join(pthread_t thread, void** result) { return pthread_join_pinned(thread, result); }
int __wrap_pthread_once(pthread_once_t* once, void (*init)()) { return pthread_once_pinned(once, init); }
int __wrap_pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
  return pthread_key_create_pinned(key, destroy);
}
int __wrap___pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
  return tw_pthread_key_create_internal(key, destroy);
}
int __wrap_pthread_key_delete(pthread_key_t key) { return pthread_key_delete_pinned(key); }
void* __wrap_pthread_getspecific(pthread_key_t key) { return pthread_getspecific_pinned(key); }
int __wrap_pthread_setspecific(pthread_key_t key, const void* value) { return pthread_setspecific_pinned(key, value); }
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock) { return pthread_rwlock_rdlock_pinned(lock); }
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock) { return pthread_rwlock_wrlock_pinned(lock); }
int __wrap_pthread_rwlock_unlock(pthread_rwlock_t* lock) { return pthread_rwlock_unlock_pinned(lock); }
int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) { return pthread_mutex_trylock_pinned(mutex); }

// 2.30 added waits against a chosen clock. The condition variables here use
// the default clock, CLOCK_REALTIME, so a deadline on another clock becomes
// the same distance from now on the real-time clock. A wait that ends early
// is allowed (the callers check their condition and the time again).
int __wrap_pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                  const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(cond, mutex, deadline);
  struct timespec now;
  struct timespec real;
  if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &real) != 0) return EINVAL;
  std::int64_t left = (std::int64_t(deadline->tv_sec) - now.tv_sec) * 1000000000 + (deadline->tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  std::int64_t at = std::int64_t(real.tv_nsec) + left % 1000000000;
  real.tv_sec += time_t(left / 1000000000 + at / 1000000000);
  real.tv_nsec = long(at % 1000000000);
  return pthread_cond_timedwait(cond, mutex, &real);
}

// 2.32 tells the C++ runtime that the process has one thread, so it may skip
// atomic reference counts. Claiming more than one is always correct.
char __wrap___libc_single_threaded = 0;

// 2.36 added arc4random (std::random_device's source); getrandom is from 2.25.
std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  auto* at = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom(at + got, sizeof value - got, 0);
    if (n > 0) {
      got += std::size_t(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();  // as arc4random itself does when the kernel gives no randomness
    }
  }
  return value;
}

}  // extern "C"
