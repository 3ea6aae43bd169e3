#pragma once
// Counts heap calls (malloc, calloc, realloc, free and the aligned forms, so
// every operator new and delete too) made by the calling thread while a
// counter is alive. The test binary interposes the C allocator for this; under
// a sanitizer the sanitizer owns the allocator, so nothing is counted there
// and available() says so (RealtimeSanitizer does the checking instead).

namespace yb::test
{
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    // Heap calls on this thread since construction.
    int count() const;

    static bool available();
};
} // namespace yb::test
