#pragma once
// A single-producer single-consumer ring of 65536 float samples (at most
// 65535 held). Threads: one producer thread calls write, one consumer thread
// calls read and discard; the owner names the two; the counts anywhere.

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

    // Producer thread: writes what fits and returns how many samples that was.
    int write (const float* samples, int count) YB_NONBLOCKING;
    // Consumer thread: reads up to count samples and returns how many came out.
    int read (float* destination, int count) YB_NONBLOCKING;
    // Consumer thread: drops up to count of the oldest samples.
    void discard (int count) YB_NONBLOCKING;

    // Any thread, as snapshots. On the consumer's side `available` never
    // overstates what read will get; on the producer's side `freeSpace`
    // never overstates what write will take.
    int available() const YB_NONBLOCKING { return fifo.getNumReady(); }
    int freeSpace() const YB_NONBLOCKING { return fifo.getFreeSpace(); }

private:
    juce::AbstractFifo fifo { capacity };
    // A sample belongs to the producer until write publishes it, then to the
    // consumer until read or discard frees it.
    std::vector<float> buffer;
};
} // namespace yb
