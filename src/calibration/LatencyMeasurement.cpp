#include "calibration/LatencyMeasurement.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace yb
{
namespace
{
constexpr float quietestPeak = 0.01f;
constexpr float peakOverMedian = 8.0f;

// The median of the delays when more than `needed` were found and more than
// `needed` of them agree with it within the tolerance.
std::optional<int> agreedDelay (std::vector<int> delays, int needed, int tolerance)
{
    if ((int) delays.size() <= needed)
        return std::nullopt;

    std::sort (delays.begin(), delays.end());
    const int median = delays[delays.size() / 2];
    const auto agreeing = std::count_if (delays.begin(), delays.end(),
                                         [&] (int d) { return std::abs (d - median) <= tolerance; });
    if (agreeing <= needed)
        return std::nullopt;
    return median;
}
} // namespace

int onsetIn (const float* samples, int first, int end)
{
    const int n = end - first;
    if (n <= 0)
        return -1;

    std::vector<float> sizes ((size_t) n);
    for (int i = 0; i < n; ++i)
        sizes[(size_t) i] = std::abs (samples[first + i]);

    const float peak = *std::max_element (sizes.begin(), sizes.end());
    std::vector<float> sorted (sizes);
    std::nth_element (sorted.begin(), sorted.begin() + n / 2, sorted.end());
    const float median = sorted[(size_t) (n / 2)];

    if (peak < quietestPeak || peak < peakOverMedian * median)
        return -1;

    for (int i = 0; i < n; ++i)
        if (sizes[(size_t) i] >= 0.5f * peak)
            return first + i;
    return -1;
}

std::optional<int> measureLatency (const float* samples, int length, int period, int clicks, int tolerance)
{
    std::vector<int> delays;
    for (int k = 0; k < clicks; ++k)
    {
        const int start = k * period;
        const int end = std::min (length, (k + 1) * period);
        if (start >= end)
            break;

        const int onset = onsetIn (samples, start, end);
        if (onset >= 0)
            delays.push_back (onset - start);
    }
    return agreedDelay (std::move (delays), clicks / 2, tolerance);
}

std::optional<int> measureClaps (const float* samples, int length, int period, int clicks, int skip,
                                 int tolerance)
{
    // A clap may come up to a quarter period early.
    const int early = period / 4;
    std::vector<int> delays;
    for (int k = skip; k < clicks; ++k)
    {
        const int start = k * period - early;
        if (start < 0)
            continue;

        const int end = std::min (length, (k + 1) * period - early);
        if (start >= end)
            break;

        const int onset = onsetIn (samples, start, end);
        if (onset >= 0)
            delays.push_back (onset - k * period);
    }
    return agreedDelay (std::move (delays), (clicks - skip) / 2, tolerance);
}

std::optional<int> roundTripOfTest (const float* samples, int length, int period, bool claps, double sampleRate)
{
    const int ms = (int) (0.001 * sampleRate);

    if (! claps)
        return measureLatency (samples, length, period, 6, ms);

    // People clapping along to a steady click clap a little ahead of it, so
    // the claps come back about 20 ms sooner than the click's own echo would.
    const auto delay = measureClaps (samples, length, period, 8, 2, 100 * ms);
    if (! delay.has_value())
        return std::nullopt;
    return std::max (0, *delay + 20 * ms);
}
} // namespace yb
