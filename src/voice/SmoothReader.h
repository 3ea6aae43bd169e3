#pragma once
// A small jitter buffer in front of a MonoFifo: stays silent until `target`
// samples are queued, then plays until it runs dry; late audio beyond `limit`
// is skipped instead of piling up. Threads: the fifo's consumer thread only
// (the audio thread, for the voice chat's incoming rings).

#include <array>

#include "base/Realtime.h"
#include "voice/MonoFifo.h"

namespace yb
{
class SmoothReader
{
public:
    static constexpr int blockSize = 8192;

    // Fills out[0, count) (count at most blockSize when out is `scratch`):
    // read samples first, zeros after. Returns the number read.
    int pull (MonoFifo& fifo, float* out, int count, int target, int limit) YB_NONBLOCKING;

    bool playing = false;                     // consumer thread only
    std::array<float, blockSize> scratch {};  // consumer thread only
};
} // namespace yb
