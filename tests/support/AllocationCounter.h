#pragma once
// Counts the heap allocations made by the calling thread while it lives, by
// replacing malloc and its relatives in the test binary. Under a sanitizer that
// owns malloc itself the count is unavailable (that sanitizer does the checking).

namespace yb::test
{
class AllocationCounter
{
public:
    AllocationCounter();

    long count() const;
    static bool available();

private:
    long start;
};
} // namespace yb::test
