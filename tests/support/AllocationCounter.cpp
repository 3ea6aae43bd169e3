#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(realtime_sanitizer) \
     || __has_feature(memory_sanitizer)
  #define YB_SANITIZED_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(YB_REALTIME_SANITIZER)
 #define YB_SANITIZED_ALLOCATOR 1
#endif

namespace
{
thread_local int depth = 0;
thread_local int calls = 0;

inline void note()
{
    if (depth > 0)
        ++calls;
}
} // namespace

namespace yb::test
{
AllocationCounter::AllocationCounter()
{
    ++depth;
    calls = 0;
}

AllocationCounter::~AllocationCounter() { --depth; }

int AllocationCounter::count() const { return calls; }

#if defined(YB_SANITIZED_ALLOCATOR)
bool AllocationCounter::available() { return false; }
#else
bool AllocationCounter::available() { return true; }
#endif
} // namespace yb::test

#if ! defined(YB_SANITIZED_ALLOCATOR)
// glibc's own entry points, which the interposed ones forward to.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    note();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    if (pointer != nullptr)
        note();
    __libc_free (pointer);
}

void* memalign (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    note();
    void* pointer = __libc_memalign (alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}
}
#endif
