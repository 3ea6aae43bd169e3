#pragma once
// Peak levels along the musical timeline, one per 1/24 of a quarter note, for
// drawing the beat, the takes and the producer's tracks. Message thread only.

#include <cstdint>
#include <map>

namespace yb
{
struct WaveformTimeline
{
    static constexpr int slotsPerQuarterNote = 24;

    // Folds the audio's peaks into the slots it covers, from `position` on.
    void add (double position, double quarterNotesPerSample, const float* const* channels, int numChannels,
              int numSamples);

    // Every slot from first to last (inclusive) rises to at least level.
    void raise (int64_t first, int64_t last, float level);

    // Drops every slot outside first to last (inclusive).
    void keepOnly (int64_t first, int64_t last);

    // Slot n covers positions [n / 24, (n + 1) / 24) in quarter notes.
    static int64_t slotAt (double position);

    std::map<int64_t, float> slots;

private:
    void keepPeak (int64_t slot, float peak);
};
} // namespace yb
