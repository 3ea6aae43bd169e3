#pragma once
// The metronome's clicks: scheduled at sample offsets within one block and
// rendered into it; a click that starts near the end of a block rings on into
// the next ones. Audio thread only.

#include <array>
#include <cstddef>

#include "base/Realtime.h"

namespace yb
{
class Clicks
{
public:
    static constexpr int maxPerBlock = 32;
    static constexpr double seconds = 0.03;
    static constexpr double accentGain = 0.8, accentOmega = 11058.406;  // 2π × 1760 Hz
    static constexpr double plainGain = 0.5, plainOmega = 7382.743;     // 2π × 1175 Hz

    struct Click
    {
        int offset = 0;
        bool accent = false;
    };

    // Forgets the previous block's schedule; a sounding click keeps sounding.
    void beginBlock() YB_NONBLOCKING { clickCount = 0; }

    bool isFull() const YB_NONBLOCKING { return clickCount >= maxPerBlock; }

    // Schedules a click at a sample of the current block. Kept in offset order
    // whatever order the callers schedule in; beyond 32 in a block, dropped.
    void schedule (int offset, bool accent) YB_NONBLOCKING;

    // Adds the clicks to every output channel at level (before the a gains).
    void render (float* const* outputs, int numOutputs, int numSamples, float level,
                 double sampleRate) YB_NONBLOCKING;

    int count() const YB_NONBLOCKING { return clickCount; }
    const Click& operator[] (int i) const YB_NONBLOCKING { return clicks[(size_t) i]; }
    bool sounding (double sampleRate) const YB_NONBLOCKING { return clickPhase < length (sampleRate); }

    static int length (double sampleRate) { return (int) (seconds * sampleRate); }

private:
    std::array<Click, maxPerBlock> clicks {};
    int clickCount = 0;
    int clickPhase = 1 << 30;  // samples since the sounding click began; huge = silent
    bool clickAccent = false;
};
} // namespace yb
