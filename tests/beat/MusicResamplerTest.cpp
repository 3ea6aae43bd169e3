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
    resampler.ratio = 48000.0 / 44100.0;
    std::array<std::vector<float>, 2> out;

    feed (resampler, tone (960, 1000.0, 48000.0), tone (960, 500.0, 48000.0), out);

    EXPECT_EQ (out[0].size(), 879u); // floor (958 / 1.08844) − 1
    EXPECT_EQ (out[1].size(), 879u);
    EXPECT_EQ (resampler.pending[0].size(), resampler.pending[1].size());
    EXPECT_GT (resampler.pending[0].size(), 0u);
    EXPECT_LT (resampler.pending[0].size(), 8u);
}

// However the input is cut, the output is the same stream; it only arrives
// in different amounts per call.
TEST (MusicResampler, ChunkedInputGivesTheSameStreamAsOneBlock)
{
    const auto left = tone (48000, 1000.0, 48000.0);
    const auto right = tone (48000, 3000.0, 48000.0);

    MusicResampler whole;
    whole.ratio = 48000.0 / 44100.0;
    std::array<std::vector<float>, 2> expected;
    feed (whole, left, right, expected);

    MusicResampler chunked;
    chunked.ratio = whole.ratio;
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
    resampler.ratio = 48000.0 / 44100.0;
    std::array<std::vector<float>, 2> out;
    feed (resampler, tone (100, 1000.0, 48000.0), tone (100, 1000.0, 48000.0), out);

    resampler.reset();

    EXPECT_TRUE (resampler.pending[0].empty());
    EXPECT_TRUE (resampler.pending[1].empty());
    out = {};
    feed (resampler, std::vector<float> (960, 0.0f), std::vector<float> (960, 0.0f), out);
    for (auto sample : out[0])
        ASSERT_EQ (sample, 0.0f); // nothing of the earlier stream remains in the interpolators
}
} // namespace yb
