/*
 * Replaces the C allocation functions so that each call adds one to a thread-local total and then
 * goes on to glibc. An AllocationCounter notes that total when it is built, and count() subtracts
 * the note, so counters can overlap on one thread without a reset. Frees are not subtracted, and
 * count() must be called on the thread that built the object. Under a sanitizer the replacements
 * are left out and available() returns false.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(YB_REALTIME_SANITIZER)
 #define YB_MALLOC_OWNED_BY_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) \
     || __has_feature(realtime_sanitizer)
  #define YB_MALLOC_OWNED_BY_SANITIZER 1
 #endif
#endif

namespace
{
// Plain thread-local counter: reaching it allocates nothing.
thread_local long allocations = 0;
} // namespace

#if ! defined(YB_MALLOC_OWNED_BY_SANITIZER)
// glibc's own allocator under its internal names; every allocation of the
// process (operator new included) passes through the replacements below.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

extern "C" void* malloc (size_t size)
{
    ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* pointer, size_t size)
{
    ++allocations;
    return __libc_realloc (pointer, size);
}

extern "C" void* memalign (size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size)
{
    ++allocations;
    // The alignment must be a multiple of the pointer size and a power of two. With 8-byte
    // pointers 16 passes, while 24 fails because 24 & 23 is 16. A refused call leaves *result
    // untouched.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    *result = __libc_memalign (alignment, size);
    // A null result counts as out of memory only when some bytes were asked for.
    return *result == nullptr && size != 0 ? ENOMEM : 0;
}
#endif

namespace yb::test
{
AllocationCounter::AllocationCounter() : start (allocations) {}

long AllocationCounter::count() const { return allocations - start; }

bool AllocationCounter::available()
{
#if defined(YB_MALLOC_OWNED_BY_SANITIZER)
    return false;
#else
    return true;
#endif
}
} // namespace yb::test
