#include <gtest/gtest.h>

#include "session/ModelRules.h"

TEST (ModelRules, ProblemLineTakesTheFirstInOrderOfImportance)
{
    struct Case { const char* audio; const char* session; const char* timing; const char* take; const char* shown; };
    const Case cases[] = {
        { "", "", "", "", "" },
        { "Audio device error: x", "Connection lost. Reconnecting", "", "", "Audio device error: x" },
        { "", "Connection lost", "Timing failed", "Take", "Connection lost" },
        { "", "", "Timing failed", "Take", "Timing failed" },
        { "", "", "", "Take", "Take" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (yb::firstProblem (c.audio, c.session, c.timing, c.take), c.shown);
}

TEST (ModelRules, TimingLineNamesThePlatformItEstimatesFor)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (yb::latencyLine (0, 48000.0, false), "0.0 ms" + dot + "Linux estimate");
    EXPECT_EQ (yb::latencyLine (590, 48000.0, false), "12.3 ms" + dot + "Linux estimate");
    EXPECT_EQ (yb::latencyLine (590, 48000.0, true), "12.3 ms" + dot + "testing...");
    EXPECT_EQ (yb::latencyLine (441, 44100.0, false), "10.0 ms" + dot + "Linux estimate");
    EXPECT_EQ (yb::latencyCaps (590, 48000.0), "12.3 MS");
}

TEST (ModelRules, BluetoothIsSuspectedFromEitherDeviceNameInAnyCase)
{
    struct Case { const char* output; const char* input; bool suspected; };
    const Case cases[] = {
        { "Mira's airpods pro", "", true },
        { "USB Audio", "BLUETOOTH headset", true },
        { "Beats Solo", "Built-in Mic", true },
        { "Galaxy Buds2", "", true },
        { "Scarlett 2i2", "Scarlett 2i2", false },
        { "", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (yb::soundsLikeBluetooth (c.output, c.input), c.suspected) << c.output << " / " << c.input;
}

TEST (ModelRules, TestClickCountsFromOneAndStopsAtTheLast)
{
    struct Case { int position, period, clicks, shown; };
    const Case cases[] = {
        { -100, 24000, 6, 1 }, { 0, 24000, 6, 1 }, { 23999, 24000, 6, 1 }, { 24000, 24000, 6, 2 },
        { 24000 * 5 + 1, 24000, 6, 6 }, { 24000 * 9, 24000, 6, 6 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (yb::testClickFor (c.position, c.period, c.clicks), c.shown) << c.position;
}

TEST (ModelRules, ConnectionLevelHasFourSteps)
{
    const int shown[] = { 0, 1, 1, 2, 3 };
    for (int level = 0; level <= 4; ++level)
        EXPECT_EQ (yb::connectionLevelFor (level), shown[level]) << level;
}
