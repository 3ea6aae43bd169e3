/*
 * Moves samples through a fixed buffer whose positions juce::AbstractFifo keeps. Write and read
 * follow the same order: ask for the blocks, copy, then publish with the finished call, so the
 * other thread does not touch samples still being copied.
 */
#include "voice/MonoFifo.h"

#include <algorithm>

namespace yb
{
MonoFifo::MonoFifo() : buffer ((size_t) capacity, 0.0f) {}

int MonoFifo::write (const float* samples, int count)
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    // A run past the end splits in two: 10 samples from index 65530 go 6 there and 4 at index 0.
    std::copy_n (samples, size1, buffer.data() + start1);
    std::copy_n (samples + size1, size2, buffer.data() + start2);
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int MonoFifo::read (float* destination, int count)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);
    std::copy_n (buffer.data() + start1, size1, destination);
    std::copy_n (buffer.data() + start2, size2, destination + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void MonoFifo::discard (int count)
{
    // Capped so that the read position cannot overtake the write position.
    fifo.finishedRead (juce::jmin (count, fifo.getNumReady()));
}
} // namespace yb
