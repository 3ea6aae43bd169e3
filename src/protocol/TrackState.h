#pragma once
// The producer's host state and track list (RSTK). Any thread: pure functions.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace yb
{
struct TrackInfo
{
    int32_t index = 0;    // the producer's track index, never negative
    juce::String name;    // at most maxTrackNameLength characters
    int32_t colour = 0;   // 0xRRGGBB
    bool muted = false;
    bool extra = false;
    float level = 0.0f;   // current signal level, 0 to 1
};

struct TrackState
{
    static constexpr int maxTracks = 128;
    static constexpr int maxTrackNameLength = 200;

    bool hostReady = false;     // the producer's host is running the plug-in
    bool mutingAllowed = false; // the artist may mute the producer's tracks
    bool hostPlaying = false;
    double hostPpq = 0.0;       // where the host plays, 0 to 1 000 000 quarter notes
    std::vector<TrackInfo> tracks;
};

// The producer sends it; the writer builds the same bytes for tests and seeds.
juce::MemoryBlock serialize (const TrackState& state);

std::optional<TrackState> deserializeTrackState (const juce::MemoryBlock& block);
} // namespace yb
