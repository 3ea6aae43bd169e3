#pragma once
// The bookkeeping of a lock-free ring shared by exactly one producer thread
// and one consumer thread: the producer writes entries and then publishes
// them, the consumer reads published entries and then consumes them. The
// entries themselves live in the owner's storage.

#include "base/Realtime.h"

#include <atomic>
#include <cstdint>

namespace yb
{
class RingIndex
{
public:
    explicit RingIndex (int capacity) : size (capacity) {}

    int capacity() const YB_NONBLOCKING { return size; }

    // Published and not yet consumed. Exact on either side; a snapshot elsewhere.
    int readable() const YB_NONBLOCKING { return (int) (written.load() - read.load()); }

    // Producer side.
    int writable() const YB_NONBLOCKING { return size - readable(); }
    int writeIndex() const YB_NONBLOCKING { return (int) (written.load() % (uint64_t) size); }
    void publish (int count) YB_NONBLOCKING { written.fetch_add ((uint64_t) count); }

    // Consumer side.
    int readIndex() const YB_NONBLOCKING { return (int) (read.load() % (uint64_t) size); }
    int peekIndex (int ahead) const YB_NONBLOCKING { return (int) ((read.load() + (uint64_t) ahead) % (uint64_t) size); }
    void consume (int count) YB_NONBLOCKING { read.fetch_add ((uint64_t) count); }
    void consumeAll() YB_NONBLOCKING { read.store (written.load()); }

private:
    const int size;
    std::atomic<uint64_t> written { 0 };
    std::atomic<uint64_t> read { 0 };
};
} // namespace yb
