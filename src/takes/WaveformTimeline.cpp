#include "takes/WaveformTimeline.h"

#include <algorithm>
#include <cmath>

namespace yb
{
int64_t WaveformTimeline::slotAt (double position)
{
    return (int64_t) std::floor (slotsPerQuarterNote * position);
}

void WaveformTimeline::add (double position, double quarterNotesPerSample, const float* const* channels,
                            int numChannels, int numSamples)
{
    if (numSamples <= 0)
        return;

    auto slot = slotAt (position);
    float peak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto here = slotAt (position + i * quarterNotesPerSample);

        if (here != slot)
        {
            keepPeak (slot, peak);
            slot = here;
            peak = 0.0f;
        }

        for (int c = 0; c < numChannels; ++c)
            peak = std::max (peak, std::abs (channels[c][i]));
    }

    keepPeak (slot, peak);
}

void WaveformTimeline::raise (int64_t first, int64_t last, float level)
{
    for (auto slot = first; slot <= last; ++slot)
        keepPeak (slot, level);
}

void WaveformTimeline::keepPeak (int64_t slot, float peak)
{
    auto& stored = slots[slot];
    stored = std::max (stored, peak);
}
void WaveformTimeline::keepOnly (int64_t first, int64_t last)
{
    slots.erase (slots.begin(), slots.lower_bound (first));
    slots.erase (slots.upper_bound (last), slots.end());
}
} // namespace yb
