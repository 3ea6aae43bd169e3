#pragma once
// A single-producer single-consumer ring of 65536 float samples (at most
// 65535 held): one thread writes, one other thread reads and discards.

#include <juce_core/juce_core.h>

#include <vector>

#include "base/Realtime.h"

namespace yb
{
class MonoFifo
{
public:
    static constexpr int capacity = 65536;

    MonoFifo();

    // Writes what fits and returns how many samples that was.
    int write (const float* samples, int count) YB_NONBLOCKING;
    // Reads up to count samples and returns how many came out.
    int read (float* destination, int count) YB_NONBLOCKING;
    // Drops up to count of the oldest samples.
    void discard (int count) YB_NONBLOCKING;

    int available() const YB_NONBLOCKING { return fifo.getNumReady(); }
    int freeSpace() const YB_NONBLOCKING { return fifo.getFreeSpace(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::vector<float> buffer;
};
} // namespace yb
