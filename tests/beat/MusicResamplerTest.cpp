#include "beat/MusicResampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace yb
{
namespace
{
std::vector<float> tone (int numSamples, double frequency, double rate, int from = 0)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = (float) std::sin (2.0 * 3.14159265358979323846 * frequency * (from + i) / rate);
    return samples;
}

void feed (MusicResampler& resampler, const std::vector<float>& left, const std::vector<float>& right,
           std::array<std::vector<float>, 2>& out)
{
    const float* channels[] = { left.data(), right.data() };
    resampler.process (channels, (int) left.size(), out);
}
} // namespace

TEST (MusicResampler, ProducesWhatFitsAndKeepsTheRestOfTheInput)
{
    MusicResampler resampler;
    std::array<std::vector<float>, 2> out;

    feed (resampler, tone (960, 1000.0, 48000.0), tone (960, 500.0, 48000.0), out);

    EXPECT_EQ (out[0].size(), 879u); // floor (958 / 1.08844) − 1
    EXPECT_EQ (out[1].size(), 879u);
    EXPECT_GT (resampler.pendingSamples(), 0);
    EXPECT_LT (resampler.pendingSamples(), 8);
}

// However the input is cut, the output is the same stream; it only arrives
// in different amounts per call.
TEST (MusicResampler, ChunkedInputGivesTheSameStreamAsOneBlock)
{
    const auto left = tone (48000, 1000.0, 48000.0);
    const auto right = tone (48000, 3000.0, 48000.0);

    MusicResampler whole;
    std::array<std::vector<float>, 2> expected;
    feed (whole, left, right, expected);

    MusicResampler chunked;
    std::array<std::vector<float>, 2> out;
    for (size_t at = 0; at < left.size(); at += 960)
        feed (chunked, { left.begin() + (long) at, left.begin() + (long) at + 960 },
              { right.begin() + (long) at, right.begin() + (long) at + 960 }, out);

    ASSERT_GT (out[0].size(), 43000u);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < std::min (out[ch].size(), expected[ch].size()); ++i)
            ASSERT_NEAR (out[ch][i], expected[ch][i], 1e-6f) << "channel " << ch << " sample " << i;

    // Past the filter's delay the stream is the 1 kHz tone at 44.1 kHz.
    float peak = 0.0f;
    for (size_t i = 2000; i < 40000; ++i)
        peak = std::max (peak, std::abs (out[0][i]));
    EXPECT_NEAR (peak, 1.0f, 0.01f);
}

TEST (MusicResampler, ResetForgetsPendingInput)
{
    MusicResampler resampler;
    std::array<std::vector<float>, 2> out;
    feed (resampler, tone (100, 1000.0, 48000.0), tone (100, 1000.0, 48000.0), out);

    resampler.reset();

    EXPECT_EQ (resampler.pendingSamples(), 0);
    out = {};
    feed (resampler, std::vector<float> (960, 0.0f), std::vector<float> (960, 0.0f), out);
    for (auto sample : out[0])
        ASSERT_EQ (sample, 0.0f); // nothing of the earlier stream remains in the interpolators
}
} // namespace yb

namespace yb
{
namespace
{
// The 48 kHz tone through the converter in 20 ms calls, beside the same tone
// computed at each output's instant: `delay` output samples, then `delay`
// input samples, before the output's position.
struct ToneError
{
    float largestError = 0.0f;
    float largestOutput = 0.0f;
};

ToneError toneThroughConverter (double frequency)
{
    const auto input = tone (48000, frequency, 48000.0);
    MusicResampler resampler;
    std::array<std::vector<float>, 2> out;
    for (size_t at = 0; at < input.size(); at += 960)
    {
        const std::vector<float> chunk (input.begin() + (long) at, input.begin() + (long) at + 960);
        feed (resampler, chunk, chunk, out);
    }

    ToneError e;
    for (size_t k = 1000; k < 40000; ++k)
    {
        const auto instant = ((double) k - MusicResampler::delay) * 160.0 / 147.0 - MusicResampler::delay;
        const auto expected = std::sin (2.0 * 3.14159265358979323846 * frequency * instant / 48000.0);
        e.largestError = std::max (e.largestError, (float) std::abs (out[0][k] - expected));
        e.largestOutput = std::max (e.largestOutput, std::abs (out[0][k]));
    }
    return e;
}
} // namespace

TEST (MusicResampler, TonesInThePassBandComeOutExactAtTheStatedDelayAndAboveTheNewNyquistNot)
{
    for (const auto frequency : { 50.0, 1000.0, 7000.0, 15000.0, 19500.0 })
        EXPECT_LT (toneThroughConverter (frequency).largestError, 1e-4f) << frequency << " Hz";

    // Above 22.05 kHz a tone can only fold back into the band; it is stopped.
    for (const auto frequency : { 22600.0, 23500.0 })
        EXPECT_LT (toneThroughConverter (frequency).largestOutput, 1e-4f) << frequency << " Hz";
}
} // namespace yb
