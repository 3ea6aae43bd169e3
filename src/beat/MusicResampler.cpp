#include "beat/MusicResampler.h"

#include <cmath>

namespace yb
{
void MusicResampler::process (const float* const* channels, int numSamples, std::array<std::vector<float>, 2>& out)
{
    for (size_t ch = 0; ch < 2; ++ch)
        pending[ch].insert (pending[ch].end(), channels[ch], channels[ch] + numSamples);

    // Two samples of slack, and one output fewer than would fit, keep the
    // interpolator from reading past the input it was given.
    const auto c = (int) std::floor ((double) ((int) pending[0].size() - 2) / ratio);
    if (c < 2)
        return;

    const auto produce = c - 1;
    int consumed = 0;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& dest = out[ch];
        const auto start = dest.size();
        dest.resize (start + (size_t) produce);
        consumed = interpolators[ch].process (ratio, pending[ch].data(), dest.data() + start, produce);
    }

    for (auto& p : pending)
        p.erase (p.begin(), p.begin() + consumed);
}

void MusicResampler::reset()
{
    for (auto& interpolator : interpolators)
        interpolator.reset();

    for (auto& p : pending)
        p.clear();
}
} // namespace yb
