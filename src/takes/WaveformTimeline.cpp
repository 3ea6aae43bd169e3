#include "takes/WaveformTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace yb
{
int64_t WaveformTimeline::slotAt (double position)
{
    return (int64_t) std::floor (slotsPerQuarterNote * position);
}

bool WaveformTimeline::holds (double position)
{
    return std::isfinite (position) && std::abs (position) <= farthest;
}

void WaveformTimeline::add (double position, double quarterNotesPerSample, const float* const* channels,
                            int numChannels, int numSamples)
{
    if (numSamples <= 0 || ! holds (position) || ! holds (position + (numSamples - 1) * quarterNotesPerSample))
        return;

    const auto q = quarterNotesPerSample;
    const auto slotOf = [&] (int i) { return slotAt (position + i * q); };

    const auto peakOf = [&] (int from, int to)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c] + from, to - from);
            peak = std::max ({ peak, -range.getStart(), range.getEnd() });
        }
        return peak;
    };

    // The samples of one slot follow each other: each run of them is
    // scanned at once. Where a run ends is worked out, then checked against
    // each sample's own slot, so every sample falls in the slot its own
    // position gives, as a walk sample by sample would put it.
    for (int i = 0; i < numSamples;)
    {
        const auto slot = slotOf (i);
        int end = i + 1;

        if (q > 0.0)
        {
            auto guess = std::ceil (((double) (slot + 1) / slotsPerQuarterNote - position) / q);
            if (! (guess > i + 1.0))
                guess = i + 1.0;
            end = (int) std::min (guess, (double) numSamples);

            while (end > i + 1 && slotOf (end - 1) != slot)
                --end;
        }

        while (end < numSamples && slotOf (end) == slot)
            ++end;

        keepPeak (slot, peakOf (i, end));
        i = end;
    }
}

void WaveformTimeline::raise (int64_t first, int64_t last, float level)
{
    for (auto slot = first; slot <= last; ++slot)
        keepPeak (slot, level);
}

void WaveformTimeline::keepPeak (int64_t slot, float peak)
{
    if (peak < quietest)
        return;

    const auto [stored, added] = slots.try_emplace (slot, peak);
    if (added || peak > stored->second)
    {
        stored->second = peak;
        noteChange (slot);
    }
}

void WaveformTimeline::noteChange (int64_t slot)
{
    changed.first = std::min (changed.first, slot);
    changed.last = std::max (changed.last, slot);
}

void WaveformTimeline::keepOnly (int64_t first, int64_t last)
{
    const auto keptFrom = slots.lower_bound (first);
    if (keptFrom != slots.begin())
    {
        noteChange (slots.begin()->first);
        noteChange (std::prev (keptFrom)->first);
    }
    slots.erase (slots.begin(), keptFrom);

    const auto goneFrom = slots.upper_bound (last);
    if (goneFrom != slots.end())
    {
        noteChange (goneFrom->first);
        noteChange (slots.rbegin()->first);
    }
    slots.erase (goneFrom, slots.end());
}
} // namespace yb
