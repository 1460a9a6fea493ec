#pragma once
// How the C library's allocator treats the memory the workers free.

namespace tw::binding {

/// Lets glibc keep the memory a call frees for the next call, once per
/// process, unless the user tuned the allocator through its environment
/// variables. Nothing on other C libraries.
void keepFreedMemoryForReuse();

}  // namespace tw::binding
