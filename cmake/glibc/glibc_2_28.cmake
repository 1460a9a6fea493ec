# The prebuilt Linux addon needs at most GLIBC_2.28 (the oldest glibc Node.js
# 18 and later run on). glibc_2_28.cpp holds a wrapper for every symbol the
# addon and its static C++ runtime would otherwise take from a newer glibc;
# --wrap points every reference at it. libgcc stays a shared library
# (libgcc_s.so.1, which every Node.js binary loads): its static unwinder
# calls _dl_find_object (2.35). scripts/platform-glibc.js checks the result.
set(TW_GLIBC_WRAPPED
  stat fstat fstat64 lstat fstatat
  pthread_create pthread_detach pthread_join pthread_once
  pthread_key_create __pthread_key_create pthread_key_delete pthread_getspecific pthread_setspecific
  pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_rwlock_unlock pthread_mutex_trylock
  pthread_cond_clockwait __libc_single_threaded arc4random)

function(tw_glibc_2_28 target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/glibc/glibc_2_28.cpp)
  foreach(symbol IN LISTS TW_GLIBC_WRAPPED)
    target_link_options(${target} PRIVATE "-Wl,--wrap=${symbol}")
  endforeach()
endfunction()
