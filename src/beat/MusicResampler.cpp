#include "beat/MusicResampler.h"

#include <cmath>

namespace yb
{
namespace
{
// 160 input samples span 147 output samples; positions are counted in
// 1/147 of an input sample, so every output lands on one of 147 phases.
constexpr int64_t step = 160;
constexpr int64_t phases = 147;

// Half the filter's length in taps. Pass band to 20 kHz, stop band from the
// new Nyquist frequency (22.05 kHz) at 120 dB: a Kaiser window of β 12.27
// needs about 183 taps over that 2.05 kHz transition.
constexpr int halfLength = 92;
constexpr int taps = 2 * halfLength;
constexpr double cutoff = 21025.0 / MusicResampler::fromRate; // the transition's middle, per input sample
constexpr double beta = 12.27;

static_assert (taps % 8 == 0, "the dot product runs eight lanes at a time");
static_assert (halfLength <= MusicResampler::delay, "the newest tap must have been received");

int64_t floorDiv (int64_t a, int64_t b)
{
    auto q = a / b;
    if (q * b != a && (a < 0) != (b < 0))
        --q;
    return q;
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60 && term > 1e-12 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Row p holds the taps for an output that lies p/147 of an input sample past
// the input sample under tap halfLength − 1. Each row sums to one, so a
// constant passes unchanged whatever the phase.
struct Table
{
    Table()
    {
        const auto pi = 3.14159265358979323846;
        for (int64_t p = 0; p < phases; ++p)
        {
            auto* row = coefficients.data() + p * taps;
            double sum = 0.0;
            std::array<double, taps> h {};
            for (int m = 0; m < taps; ++m)
            {
                const auto t = (double) (m - (halfLength - 1)) - (double) p / (double) phases;
                const auto x = 2.0 * cutoff * t;
                const auto sinc = t == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
                const auto r = t / halfLength;
                const auto window = r * r < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta) : 0.0;
                h[(size_t) m] = sinc * window;
                sum += h[(size_t) m];
            }
            for (int m = 0; m < taps; ++m)
                row[m] = (float) (h[(size_t) m] / sum);
        }
    }

    std::array<float, (size_t) (phases * taps)> coefficients {};
};

const float* rowOf (int64_t phase)
{
    static const Table table;
    return table.coefficients.data() + phase * taps;
}

// Eight independent sums, so that the compiler can keep them in vector lanes.
float dot (const float* x, const float* c)
{
    std::array<float, 8> sums {};
    for (int k = 0; k < taps; k += 8)
        for (int lane = 0; lane < 8; ++lane)
            sums[(size_t) lane] += x[k + lane] * c[k + lane];

    return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
}

// The output's instant in 1/147 input samples: `delay` output samples, then
// `delay` input samples, before the output's own position.
int64_t instantOf (int64_t output)
{
    return (output - MusicResampler::delay) * step - MusicResampler::delay * phases;
}

// Input samples consumed once `outputs` have been made: the newest input an
// output may touch is the one at or before its own position.
int64_t consumedBy (int64_t outputs)
{
    return outputs == 0 ? 0 : 1 + floorDiv ((outputs - 1) * step, phases);
}
} // namespace

MusicResampler::MusicResampler() { reset(); }

int64_t MusicResampler::firstTapOf (int64_t output) const
{
    return floorDiv (instantOf (output), phases) - (halfLength - 1);
}

float MusicResampler::convertOne (size_t ch, int64_t output) const
{
    const auto instant = instantOf (output);
    const auto phase = instant - floorDiv (instant, phases) * phases;
    return dot (input[ch].data() + (firstTapOf (output) - inputStart), rowOf (phase));
}

void MusicResampler::process (const float* const* channels, int numSamples, std::array<std::vector<float>, 2>& out)
{
    for (size_t ch = 0; ch < 2; ++ch)
        input[ch].insert (input[ch].end(), channels[ch], channels[ch] + numSamples);
    received += numSamples;

    // Two samples of slack, and one output fewer than would fit, as the
    // stream's lengths have always been reckoned.
    const auto slack = pendingSamples() - 2;
    if (slack < 0)
        return;

    const auto fit = slack * phases / step;
    if (fit < 2)
        return;

    const auto count = (size_t) (fit - 1);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& dest = out[ch];
        const auto start = dest.size();
        dest.resize (start + count);
        for (size_t k = 0; k < count; ++k)
            dest[start + k] = convertOne (ch, produced + (int64_t) k);
    }

    produced += (int64_t) count;
    dropUnneeded();
}

void MusicResampler::dropUnneeded()
{
    const auto keepFrom = firstTapOf (produced);
    const auto drop = keepFrom - inputStart;
    if (drop <= 0)
        return;

    for (auto& samples : input)
        samples.erase (samples.begin(), samples.begin() + drop);
    inputStart = keepFrom;
}

void MusicResampler::reset()
{
    received = 0;
    produced = 0;

    // Silence before the stream's first sample fills the filter's history.
    inputStart = firstTapOf (0);
    for (auto& samples : input)
        samples.assign ((size_t) -inputStart, 0.0f);
}

int64_t MusicResampler::pendingSamples() const { return received - consumedBy (produced); }
} // namespace yb
