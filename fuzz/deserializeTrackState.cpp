// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/TrackState.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto state = yb::deserializeTrackState (juce::MemoryBlock (data, size)))
    {
        if (state->tracks.size() > (size_t) yb::TrackState::maxTracks || ! (state->hostPpq >= 0.0 && state->hostPpq <= 1000000.0))
            __builtin_trap();

        for (const auto& track : state->tracks)
            if (track.index < 0 || track.name.length() > yb::TrackState::maxTrackNameLength
                || (track.colour & ~0xffffff) != 0 || ! (track.level >= 0.0f && track.level <= 1.0f))
                __builtin_trap();
    }

    return 0;
}
