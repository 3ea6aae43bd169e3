// The round trip read from synthetic recordings of a timing test: echoes of
// the test's beeps (or claps) at known delays, with the troubles a real
// recording has: beeps not heard, one odd echo, a quiet or noisy room.

#include <gtest/gtest.h>

#include "calibration/LatencyMeasurement.h"

#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int clickPeriod = 24000; // 0.5 s
constexpr int clapPeriod = 36000;  // 0.75 s
constexpr int none = -1000000;     // a beep that was not heard

// The engine's beep: 2 ms of a 2 kHz tone from zero phase.
float beep (int r, float level)
{
    return r < (int) (0.002 * rate) ? level * std::sin (12566.371f * (float) r / (float) rate) : 0.0f;
}

// A recording of (clicks + 1) periods holding, for each beep k whose delay
// is not `none`, an echo starting at k x period + delay.
std::vector<float> recording (int period, const std::vector<int>& delays, float level = 0.3f, float noise = 0.0f)
{
    std::vector<float> samples ((size_t) (period * ((int) delays.size() + 1)), 0.0f);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> hiss (-noise, noise);
    for (auto& s : samples)
        s = hiss (random);

    for (size_t k = 0; k < delays.size(); ++k)
    {
        if (delays[k] == none)
            continue;
        const int start = (int) k * period + delays[k];
        for (int r = 0; r < 96 && start + r < (int) samples.size(); ++r)
            if (start + r >= 0)
                samples[(size_t) (start + r)] += beep (r, level);
    }
    return samples;
}

// Where the onset rule puts the start of a clean echo: the tone reaches half
// its peak about two samples after it starts (at 48 kHz sample 2 is half the
// peak to within float rounding).
constexpr int onsetLag = 2;
} // namespace

TEST (LatencyMeasurement, ClickTestTakesTheMedianOfEchoesThatAgree)
{
    struct Case
    {
        const char* name;
        std::vector<int> delays;
        float level;
        float noise;
        std::optional<int> measured;
        int slack = 0; // hiss may tip the sample at half the peak either way
    };
    const Case cases[] {
        { "all six at 480", { 480, 480, 480, 480, 480, 480 }, 0.3f, 0.0f, 480 + onsetLag },
        { "five at 480 and one odd echo", { 480, 480, 560, 480, 480, 480 }, 0.3f, 0.0f, 480 + onsetLag },
        { "four heard is enough", { 480, none, 480, 480, none, 480 }, 0.3f, 0.0f, 480 + onsetLag },
        { "three heard is not", { 480, none, 480, none, none, 480 }, 0.3f, 0.0f, std::nullopt },
        { "echoes that disagree", { 400, 480, 560, 640, 720, 800 }, 0.3f, 0.0f, std::nullopt },
        { "within a millisecond agree", { 480, 528, 432, 480, 500, 470 }, 0.3f, 0.0f, 480 + onsetLag },
        { "too quiet", { 480, 480, 480, 480, 480, 480 }, 0.005f, 0.0f, std::nullopt },
        { "a room noisier than the echoes", { 480, 480, 480, 480, 480, 480 }, 0.3f, 0.3f, std::nullopt },
        { "a little hiss under them", { 480, 480, 480, 480, 480, 480 }, 0.3f, 0.01f, 480 + onsetLag, 1 },
        { "silence", { none, none, none, none, none, none }, 0.3f, 0.0f, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto samples = recording (clickPeriod, c.delays, c.level, c.noise);
        const auto measured = yb::roundTripOfTest (samples.data(), (int) samples.size(), clickPeriod, false, rate);
        ASSERT_EQ (measured.has_value(), c.measured.has_value()) << c.name;
        if (measured.has_value())
            EXPECT_NEAR (*measured, *c.measured, c.slack) << c.name;
    }
}

TEST (LatencyMeasurement, OnsetIsTheFirstSampleAtHalfThePeak)
{
    std::vector<float> samples (1000, 0.001f);
    samples[500] = -0.2f;  // the first at half the peak, in either direction
    samples[501] = 0.35f;
    samples[502] = -0.4f;  // the peak
    EXPECT_EQ (yb::onsetIn (samples.data(), 100, 1000), 500);
    EXPECT_EQ (yb::onsetIn (samples.data(), 501, 1000), 501) << "an index into the whole recording";
    EXPECT_EQ (yb::onsetIn (samples.data(), 0, 400), -1) << "nothing above the background";
    EXPECT_EQ (yb::onsetIn (samples.data(), 600, 600), -1) << "an empty window";

    // A recording that ends early: the windows stop with it.
    const auto full = recording (clickPeriod, { 480, 480, 480, 480, 480, 480 });
    const int fourAndAHalf = clickPeriod * 4 + clickPeriod / 2;
    EXPECT_EQ (yb::measureLatency (full.data(), fourAndAHalf, clickPeriod, 6, 48), 480 + onsetLag);
    EXPECT_EQ (yb::measureLatency (full.data(), clickPeriod * 3, clickPeriod, 6, 48), std::nullopt);
}

TEST (LatencyMeasurement, ClapsCountFromTheThirdBeepAndArriveTwentyMillisecondsEarly)
{
    // Claps 30 ms late on average, scattered within 100 ms of each other; the
    // first two beeps are for finding the beat and may go anywhere.
    const int late = 1440 - onsetLag;
    struct Case
    {
        const char* name;
        std::vector<int> delays;
        std::optional<int> stored;
    };
    const Case cases[] {
        { "six claps 30 ms late", { 9000, none, late, late, late, late, late, late }, 1440 + 960 },
        { "scattered claps", { none, -8000, late - 960, late + 960, late, late + 100, late - 100, late },
          1440 + 960 },
        { "early claps count", { none, none, -480, -480, -480, -480, none, none }, -480 + onsetLag + 960 },
        { "claps far ahead are stored as 0", { none, none, -2400, -2400, -2400, -2400, -2400, none }, 0 },
        { "three claps are not enough", { late, late, late, late, late, none, none, none }, std::nullopt },
        { "claps that disagree", { none, none, 0, 6000, -4000, 12000, 2000, -8000 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto samples = recording (clapPeriod, c.delays);
        EXPECT_EQ (yb::roundTripOfTest (samples.data(), (int) samples.size(), clapPeriod, true, rate), c.stored)
            << c.name;
    }

    // Counting from the first beep, its window would start before the
    // recording: it is skipped, so four claps heard after it are not more
    // than half of eight, even with one on the first beep.
    const auto fromTheFirst = recording (clapPeriod, { late, late, late, late, none, late, none, none });
    EXPECT_EQ (yb::measureClaps (fromTheFirst.data(), (int) fromTheFirst.size(), clapPeriod, 8, 0, 4800),
               std::nullopt);
    const auto fiveAfterIt = recording (clapPeriod, { none, late, late, late, none, late, late, none });
    EXPECT_EQ (yb::measureClaps (fiveAfterIt.data(), (int) fiveAfterIt.size(), clapPeriod, 8, 0, 4800),
               1440);
}
