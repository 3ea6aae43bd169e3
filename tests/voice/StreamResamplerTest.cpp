/*
 * Drives the resampler as an audio device would: input is pushed in blocks of one size, and take()
 * hands converted blocks of another size to a callback. A long sine shows that length, pitch and
 * level survive the conversion. The other tests cover equal rates, rates that must be refused, and
 * the limit on input that waits inside.
 */
#include <gtest/gtest.h>

#include "voice/StreamResampler.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct Conversion
{
    double fromRate, toRate;
    int inputBlock, outputBlock;
};

// Feeds `seconds` of a 1 kHz sine in device-sized blocks and keeps every block
// that comes out.
std::vector<float> convertSine (yb::StreamResampler& resampler, const Conversion& c, double seconds,
                                int& blocksOut)
{
    std::vector<float> out;
    std::vector<float> in ((size_t) c.inputBlock);
    const auto total = (int64_t) (seconds * c.fromRate);
    blocksOut = 0;

    // Blocks are always pushed whole, so the input is rounded up to a full block. The test rounds
    // the same way when it works out the ideal length.
    for (int64_t done = 0; done < total; done += c.inputBlock)
    {
        // The phase comes from the sample's place in the whole stream, so the sine runs on without
        // a jump between blocks.
        for (int i = 0; i < c.inputBlock; ++i)
            in[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) (done + i) / c.fromRate);

        resampler.push (in.data(), c.inputBlock);
        // One push can yield several blocks or none: 80 samples at 8 kHz become 1920 at 192 kHz,
        // enough for thirty blocks of 64.
        resampler.take (c.fromRate, c.toRate, c.outputBlock, [&] (const float* block, int n)
        {
            EXPECT_EQ (n, c.outputBlock);
            out.insert (out.end(), block, block + n);
            ++blocksOut;
        });
    }
    return out;
}

// Frequency by upward zero crossings, between the first and the last.
double frequencyOf (const std::vector<float>& x, double rate)
{
    int first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = (int) i;
            last = (int) i;
            ++crossings;
        }
    // n crossings enclose n - 1 periods. Crossings at 10, 58 and 106 at 48 kHz give 2 x 48000 / 96
    // = 1000 Hz. With fewer than two there is no period to measure, and the result is 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}
} // namespace

TEST (StreamResampler, ConvertsDeviceStreamsToWholeBlocksWithExactLengthsAndPitch)
{
    const Conversion cases[] = {
        { 44100.0, 48000.0, 512, 480 },  // a 44.1 kHz microphone into 10 ms room frames
        { 48000.0, 44100.0, 960, 64 },   // received room audio onto a 44.1 kHz device
        { 96000.0, 48000.0, 128, 480 },
        { 48000.0, 48000.0, 480, 480 },
        { 8000.0, 192000.0, 80, 64 },
        { 192000.0, 8000.0, 4096, 480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fromRate << " -> " << c.toRate << " in blocks of " << c.outputBlock);
        yb::StreamResampler resampler;
        int blocks = 0;
        const double seconds = 60.0;
        const auto out = convertSine (resampler, c, seconds, blocks);

        // At 44.1 kHz, a minute is 2646000 samples, which rounds up to 5168 blocks of 512, or
        // 2646016. At 48 kHz that makes about 2880017 samples.
        const auto inputSamples = std::ceil (seconds * c.fromRate / c.inputBlock) * c.inputBlock;
        const auto ideal = inputSamples * c.toRate / c.fromRate;
        // Everything converted is out but the last partial block and the
        // interpolator's look-ahead: no drift over a minute.
        EXPECT_LE ((double) out.size(), ideal + 1.0);
        // The slack is one output block, six input samples counted at the output rate, and one for
        // rounding. It does not grow with time, so even a slight drift would exceed it after a
        // minute.
        EXPECT_GE ((double) out.size(), ideal - c.outputBlock - 6.0 * c.toRate / c.fromRate - 1.0);
        EXPECT_NEAR (frequencyOf (out, c.toRate), 1000.0, 0.05);

        double energy = 0.0;
        // Only the second half is measured, to keep the start-up out. A sine of amplitude 0.5 has
        // an RMS of about 0.354.
        for (size_t i = out.size() / 2; i < out.size(); ++i)
            energy += (double) out[i] * out[i];
        EXPECT_NEAR (std::sqrt (energy / (double) (out.size() - out.size() / 2)), 0.5 / std::sqrt (2.0), 0.01);
        // Less input may wait than one more block needs, plus a few samples for the interpolator.
        // From 96 to 48 kHz in blocks of 480, that is below 960 + 4.
        EXPECT_LT (resampler.pendingSamples(), (int) std::ceil (c.fromRate / c.toRate * c.outputBlock) + 4);
    }
}

TEST (StreamResampler, SameRateIsTheInputDelayedByWholeSamples)
{
    yb::StreamResampler resampler;
    std::vector<float> in (4800);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin ((double) i * 0.37) * 0.8f;

    std::vector<float> out;
    resampler.push (in.data(), (int) in.size());
    resampler.take (48000.0, 48000.0, 480, [&] (const float* b, int n) { out.insert (out.end(), b, b + n); });

    // 4800 samples would fill ten blocks, but the last may be held back for look-ahead, so nine
    // are enough.
    ASSERT_GE (out.size(), 4320u);
    // The delay is not fixed by the test, only limited to 0 to 4 samples. It is found at one
    // sample and must then hold for all the rest.
    int delay = -1;
    for (int d = 0; d < 5 && delay < 0; ++d)
        if (std::abs (out[100] - in[(size_t) (100 - d)]) < 1.0e-6f)
            delay = d;
    ASSERT_GE (delay, 0);
    // Starting at 10 keeps the index into the input from going below zero, as the delay is at most
    // 4.
    for (size_t i = 10; i < out.size(); ++i)
        ASSERT_NEAR (out[i], in[i - (size_t) delay], 1.0e-6f) << i;
}

TEST (StreamResampler, UnusableRatesConvertNothingAndHoldNoInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Besides zero, negative and non-finite rates, 7999 and 192001 lie one step outside the
    // accepted range.
    const std::pair<double, double> cases[] = {
        { 0.0, 48000.0 }, { 48000.0, 0.0 }, { -44100.0, 48000.0 }, { nan, 48000.0 }, { 48000.0, nan },
        { inf, 48000.0 }, { 48000.0, inf }, { 7999.0, 48000.0 }, { 192001.0, 48000.0 }, { 1.0e300, 48000.0 },
    };
    const std::vector<float> in (5760, 0.25f);

    for (const auto& [from, to] : cases)
    {
        SCOPED_TRACE (testing::Message() << from << " -> " << to);
        yb::StreamResampler resampler;
        int blocks = 0;
        // Repeated so that a build-up would show: 576000 samples go in, and take() must drop them
        // although it converts nothing.
        for (int i = 0; i < 100; ++i)
        {
            resampler.push (in.data(), (int) in.size());
            resampler.take (from, to, 480, [&] (const float*, int) { ++blocks; });
        }
        EXPECT_EQ (blocks, 0);
        EXPECT_EQ (resampler.pendingSamples(), 0);
    }
}

TEST (StreamResampler, PendingInputStaysBoundedWhenNothingIsTaken)
{
    yb::StreamResampler resampler;
    std::vector<float> in (65536);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) i;

    for (int i = 0; i < 10; ++i)
        resampler.push (in.data(), (int) in.size());
    EXPECT_EQ (resampler.pendingSamples(), yb::StreamResampler::maxPending);

    // One largest block at the steepest step still fits in what was kept.
    int blocks = 0;
    // From 192 to 8 kHz, each output sample uses up 24 input samples. maxPending must therefore
    // hold 24 times maxBlockSize plus the look-ahead, yet too little for a second block; changing
    // either constant affects this.
    resampler.take (192000.0, 8000.0, yb::StreamResampler::maxBlockSize, [&] (const float*, int) { ++blocks; });
    EXPECT_EQ (blocks, 1);
}
