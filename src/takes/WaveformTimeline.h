#pragma once
// Peak levels along the musical timeline, one per 1/24 of a quarter note, for
// drawing the beat, the takes and the producer's tracks. Message thread only.

#include <cstdint>
#include <limits>
#include <map>

namespace yb
{
struct WaveformTimeline
{
    static constexpr int slotsPerQuarterNote = 24;

    // Positions further from 0 than this (quarter notes, some ten thousand
    // years at 120 bpm) come from no real song: audio said to lie there, or
    // to reach there, is not drawn. Slots stay far inside int64 and doubles
    // still tell neighbouring slots apart.
    static constexpr double farthest = 1.0e12;

    // The producer's track rows leave out levels below this; their timelines
    // do not keep them.
    static constexpr float quietestTrackLevel = 0.06f;

    // Folds the audio's peaks into the slots it covers, from `position` on:
    // sample i lies at position + i × quarterNotesPerSample. Nothing is
    // stored when a position is not finite or lies beyond `farthest`.
    void add (double position, double quarterNotesPerSample, const float* const* channels, int numChannels,
              int numSamples);

    // Every slot from first to last (inclusive) rises to at least level.
    void raise (int64_t first, int64_t last, float level);

    // Drops every slot outside first to last (inclusive).
    void keepOnly (int64_t first, int64_t last);

    // Slot n covers positions [n / 24, (n + 1) / 24) in quarter notes. Only
    // for positions that `holds`.
    static int64_t slotAt (double position);
    static bool holds (double position);

    std::map<int64_t, float> slots;

    // The slots whose level changed (rose, appeared or went) since
    // forgetChanges(), first to last inclusive, so that a view which drew
    // the timeline as it stood then redraws only those. A timeline never
    // told to forget counts as changed everywhere.
    struct Changes
    {
        int64_t first = std::numeric_limits<int64_t>::min();
        int64_t last = std::numeric_limits<int64_t>::max();

        bool any() const { return first <= last; }
    };
    Changes changed;
    void forgetChanges() { changed = { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() }; }

    // Levels below this are not stored: the view would not draw them.
    float quietest = 0.0f;

private:
    void keepPeak (int64_t slot, float peak);
    void noteChange (int64_t slot);
};
} // namespace yb
