/*
 * Pins down the rules behind what is said of a beat skip: a position becomes a bar number, a
 * cushion becomes a delay in milliseconds, and a bar number becomes the notice text. Inputs that
 * give no usable number have fixed answers too: no bar at all, and a delay of 0.
 */
#include <gtest/gtest.h>

#include "session/ConnectionRules.h"

#include <limits>

TEST (ConnectionRules, SkipBarCountsFromOneInTheBeatsTimeSignature)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    struct Case { double ppq; int numerator, denominator; std::optional<int> bar; };
    // Positions count quarter notes, so a bar lasts numerator * 4 / denominator of them: 9.0 in
    // 6/8 is three full bars of 3, which puts it in bar 4.
    const Case cases[] = {
        { 0.0, 4, 4, 1 },
        { 64.0, 4, 4, 17 },
        { 67.99, 4, 4, 17 },
        { 63.9999999, 4, 4, 17 },      // a hair before the bar line is on it
        { 63.999, 4, 4, 16 },
        { 9.0, 3, 4, 4 },
        { 9.0, 6, 8, 4 },
        { 7.0, 7, 8, 3 },
        { -0.5, 4, 4, 0 },
        { 8589934584.0, 4, 4, 2147483647 }, // the last bar an int32 holds
        { 8589934588.0, 4, 4, std::nullopt },
        { -8589934600.0, 4, 4, std::nullopt },
        { nan, 4, 4, std::nullopt },
        { infinity, 4, 4, std::nullopt },
        { -infinity, 4, 4, std::nullopt },
        { 1.0e300, 4, 4, std::nullopt },
        { -1.0e300, 1, 64, std::nullopt },
        { 8.0, 0, 4, std::nullopt },
        { 8.0, 4, 0, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ppq) + " in " + juce::String (c.numerator) + "/" + juce::String (c.denominator));
        EXPECT_EQ (yb::barAt (c.ppq, c.numerator, c.denominator), c.bar);
    }
}

TEST (ConnectionRules, ReportDelayIsTheCushionAnd20MsRoundedHalvesAwayFromZero)
{
    EXPECT_EQ (yb::reportDelayMs (0.25), 270);
    EXPECT_EQ (yb::reportDelayMs (4.0), 4020);
    EXPECT_EQ (yb::reportDelayMs (0.1225), 143);  // 142.5: away from zero, where the statistics go to even
    EXPECT_EQ (yb::reportDelayMs (0.1234), 143);
    // C++ leaves the conversion of NaN or an out-of-range double to an integer undefined, so both
    // are expected to give 0 instead.
    EXPECT_EQ (yb::reportDelayMs (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ (yb::reportDelayMs (1.0e300), 0);
}

TEST (ConnectionRules, SkipNoticeNamesTheBar)
{
    EXPECT_EQ (yb::skipNoticeText (17), juce::String::fromUTF8 ("The beat skipped at bar 17 \xc2\xb7 replaying the bar before"));
}
