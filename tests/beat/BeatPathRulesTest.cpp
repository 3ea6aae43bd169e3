// The beat path's two rules: asking the producer for a fresh beat when
// messages keep arriving and nothing decodes, and the cushion by round trip.

#include <gtest/gtest.h>

#include "beat/BeatPath.h"

namespace
{
struct Case
{
    const char* name;
    yb::StallWatch watch;
    bool produced;
    bool freshStart;
    double now;
    bool asks;
    double since; // the watch's run start afterwards
};

TEST (StallRule, AsksOnlyAfterHalfASecondOfNothingAndAtMostOnceASecond)
{
    constexpr auto never = yb::UdpLink::never;
    const Case cases[] = {
        { "a decoded piece ends the run", { 1000.0, 1400.0, never }, true, false, 1600.0, false, -1.0 },
        { "the first silent message starts a run", { -1.0, 1000.0, never }, false, false, 1100.0, false, 1100.0 },
        { "a gap over 250 ms starts a new run", { 1000.0, 1400.0, never }, false, false, 1700.0, false, 1700.0 },
        { "a fresh start starts a new run", { 1000.0, 1550.0, never }, false, true, 1600.0, false, 1600.0 },
        { "400 ms of nothing is not yet a stall", { 1000.0, 1300.0, never }, false, false, 1400.0, false, 1000.0 },
        { "over 500 ms of nothing asks", { 1000.0, 1450.0, never }, false, false, 1550.0, true, 1000.0 },
        { "an ask 800 ms ago holds the next", { 1000.0, 2000.0, 1300.0 }, false, false, 2100.0, false, 1000.0 },
        { "an ask over a second ago lets the next go", { 1000.0, 2350.0, 1300.0 }, false, false, 2400.0, true, 1000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto verdict = yb::judgeStall (c.watch, c.produced, c.freshStart, c.now);
        EXPECT_EQ (verdict.askAgain, c.asks);
        EXPECT_EQ (verdict.watch.since, c.since);
        EXPECT_EQ (verdict.watch.lastMessage, c.now) << "every message is remembered";
        EXPECT_EQ (verdict.watch.lastAsk, c.asks ? c.now : c.watch.lastAsk);
    }
}
TEST (CushionRule, FollowsTheRoundTripOverUdpWithinItsBounds)
{
    const struct
    {
        bool viaUdp;
        double roundTripMs;
        double cushion;
    } cases[] = {
        { false, 100.0, 0.25 }, // the WebSocket path does not measure
        { true, 0.0, 0.25 },    // nothing measured yet
        { true, 10.0, 0.12 },   // 0.06 s is below the floor
        { true, 40.0, 0.12 },
        { true, 100.0, 0.24 },
        { true, 150.0, 0.34 },
        { true, 500.0, 0.4 },   // capped
    };

    for (const auto& c : cases)
        EXPECT_NEAR (yb::smallestCushionFor (c.viaUdp, c.roundTripMs), c.cushion, 1e-9)
            << c.viaUdp << " " << c.roundTripMs;
}
} // namespace
