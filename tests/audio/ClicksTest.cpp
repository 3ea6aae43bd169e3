/*
 * Renders clicks into plain buffers and compares them sample for sample with the reference
 * formula, or with a second Clicks object fed differently. Each test queues offsets with schedule,
 * mixes them with render and reads the Stereo buffers. beginBlock opens a new block, so the tests
 * that render several blocks call it before scheduling again.
 */
#include <gtest/gtest.h>

#include "audio/ClickReference.h"
#include "audio/Clicks.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

float clickSample (int p, bool accent, float level)
{
    return yb::test::clickSample (p, accent, level, rate);
}

struct Stereo
{
    explicit Stereo (int n) : left ((size_t) n), right ((size_t) n) {}
    float* const* pointers() { return channels; }
    std::vector<float> left, right;
    // These point into the vectors above, so they must be declared after them, and a copied Stereo
    // would still point into the original.
    float* channels[2] = { left.data(), right.data() };
};
} // namespace

TEST (Clicks, AccentedAndPlainClicksHaveTheirPitchLevelAndFade)
{
    yb::Clicks clicks;
    Stereo out (4000);
    clicks.beginBlock();
    clicks.schedule (100, true);
    clicks.schedule (2000, false);
    clicks.render (out.pointers(), 2, 4000, 0.45f, rate);

    for (int i = 0; i < 4000; ++i)
    {
        // The reference is zero outside a click's 1440 samples, so adding both is right
        // everywhere: they cover 100 to 1539 and 2000 to 3439.
        const float expected = clickSample (i - 100, true, 0.45f) + clickSample (i - 2000, false, 0.45f);
        ASSERT_NEAR (out.left[(size_t) i], expected, 1e-6f) << i;
        ASSERT_EQ (out.left[(size_t) i], out.right[(size_t) i]) << i;
    }
}

TEST (Clicks, ClickAtTheLastSampleRingsOnForItsFullLength)
{
    yb::Clicks clicks;
    std::vector<float> heard;
    for (int block = 0; block < 8; ++block)
    {
        Stereo out (256);
        clicks.beginBlock();
        // Later blocks schedule nothing, so what they play is the tail carried over. The click
        // ends at sample 1694, within the 2048 rendered.
        if (block == 0)
            clicks.schedule (255, true);
        clicks.render (out.pointers(), 2, 256, 1.0f, rate);
        heard.insert (heard.end(), out.left.begin(), out.left.end());
    }
    for (int i = 0; i < (int) heard.size(); ++i)
        ASSERT_NEAR (heard[(size_t) i], clickSample (i - 255, true, 1.0f), 1e-6f) << i;
    EXPECT_NE (heard[255 + 1439], 0.0f);  // the click's last sample, five blocks later
}

TEST (Clicks, ClicksScheduledOutOfOrderStartAtTheirOwnOffsets)
{
    yb::Clicks ordered, shuffled;
    Stereo a (3000), b (3000);
    ordered.schedule (500, false);
    ordered.schedule (2000, true);
    shuffled.schedule (2000, true);
    shuffled.schedule (500, false);
    ordered.render (a.pointers(), 2, 3000, 1.0f, rate);
    shuffled.render (b.pointers(), 2, 3000, 1.0f, rate);
    EXPECT_EQ (a.left, b.left);
}

TEST (Clicks, TheLastOfClicksStartingTogetherWinsAndTheThirtyThirdIsDropped)
{
    yb::Clicks clicks;
    clicks.schedule (10, false);
    clicks.schedule (10, true);
    for (int i = 0; i < 40; ++i)
        clicks.schedule (20 + i, false);
    EXPECT_EQ (clicks.count(), 32);
    // Both clicks at 10 keep a place, which leaves 30 for the others: offsets 20 to 49.
    EXPECT_EQ (clicks[31].offset, 49);

    yb::Clicks single;
    single.schedule (10, true);
    Stereo both (12), one (12);
    yb::Clicks pair;
    pair.schedule (10, false);
    pair.schedule (10, true);
    // A click's first sample is zero, so sample 11 is the one that tells the two pitches apart.
    pair.render (both.pointers(), 2, 12, 1.0f, rate);
    single.render (one.pointers(), 2, 12, 1.0f, rate);
    EXPECT_EQ (both.left, one.left);
}

TEST (ClicksRealtime, RenderingNeitherAllocatesNorFrees)
{
    yb::Clicks clicks;
    Stereo out (256);
    yb::test::AllocationCounter counter;
    for (int block = 0; block < 100; ++block)
    {
        clicks.beginBlock();
        // 37 shares no factor with 256, so the 40 offsets are distinct and unsorted, and they
        // overfill the 32 places in each block.
        for (int i = 0; i < 40; ++i)
            clicks.schedule ((i * 37) % 256, i % 4 == 0);
        clicks.render (out.pointers(), 2, 256, 0.45f, rate);
    }
    EXPECT_EQ (counter.count(), 0);
}
