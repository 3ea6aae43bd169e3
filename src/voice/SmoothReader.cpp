/*
 * Trims a backlog, then gates reading on `playing`, which persists between calls; a short read
 * clears it, so the ring must refill to `target` first.
 */
#include "voice/SmoothReader.h"

#include <algorithm>

namespace yb
{
int SmoothReader::pull (MonoFifo& fifo, float* out, int count, int target, int limit)
{
    if (fifo.available() > limit)
        fifo.discard (fifo.available() - target);

    int read = 0;
    if (playing || fifo.available() >= target)
    {
        playing = true;
        read = fifo.read (out, count);
        if (read < count)
            playing = false;
    }
    std::fill (out + read, out + count, 0.0f);
    return read;
}
} // namespace yb
