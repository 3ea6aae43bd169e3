/*
 * Checks the rules that turn session state into what the user is shown: the problem, timing and
 * voice lines, the click and connection displays, the end of a pending transport request and the
 * call notice. Most are called as plain functions of their arguments, so a table of inputs and
 * expected results covers them. CallNotice alone keeps state between calls, and its test must run
 * its updates in time order.
 */
#include <gtest/gtest.h>

#include "session/ModelRules.h"

TEST (ModelRules, ProblemLineTakesTheFirstInOrderOfImportance)
{
    // Empty text means no problem of that kind; the first text that is not empty wins, in the
    // order of the arguments.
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
    // The middle dot is two bytes in UTF-8, so it goes through fromUTF8; a juce::String made
    // straight from a char literal expects ASCII.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (yb::latencyLine (0, 48000.0, false, false), "0.0 ms" + dot + "Linux estimate");
    // Samples become milliseconds at the device's rate, rounded to one decimal: 590 / 48000 is
    // 12.29 ms, shown as 12.3.
    EXPECT_EQ (yb::latencyLine (590, 48000.0, false, false), "12.3 ms" + dot + "Linux estimate");
    // With both flags set, the running test wins over the checked result.
    EXPECT_EQ (yb::latencyLine (590, 48000.0, true, true), "12.3 ms" + dot + "testing...");
    EXPECT_EQ (yb::latencyLine (590, 48000.0, false, true), "12.3 ms" + dot + "checked");
    EXPECT_EQ (yb::latencyLine (441, 44100.0, false, false), "10.0 ms" + dot + "Linux estimate");
    EXPECT_EQ (yb::latencyCaps (590, 48000.0), "12.3 MS");
}

TEST (ModelRules, BluetoothIsSuspectedFromEitherDeviceNameInAnyCase)
{
    struct Case { const char* output; const char* input; bool suspected; };
    // One matching name is enough, whether output or input, and part of a name will do: "Buds2"
    // matches in "Galaxy Buds2".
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
    // The click is position / period + 1, held between 1 and the number of clicks. Sample 23999 is
    // still click 1 and 24000 starts click 2; nine periods in would give 10, which is held at 6. A
    // position before the start shows click 1.
    const Case cases[] = {
        { -100, 24000, 6, 1 }, { 0, 24000, 6, 1 }, { 23999, 24000, 6, 1 }, { 24000, 24000, 6, 2 },
        { 24000 * 5 + 1, 24000, 6, 6 }, { 24000 * 9, 24000, 6, 6 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (yb::testClickFor (c.position, c.period, c.clicks), c.shown) << c.position;
}

TEST (ModelRules, ConnectionLevelHasFourSteps)
{
    // Levels 1 and 2 share a step, which is how five levels fit into four.
    const int shown[] = { 0, 1, 1, 2, 3 };
    for (int level = 0; level <= 4; ++level)
        EXPECT_EQ ((int) yb::connectionLevelFor (level), shown[level]) << level;
}

TEST (ModelRules, VoiceLineTakesTheFirstRuleThatApplies)
{
    yb::VoiceRoomState none;
    yb::VoiceRoomState onCall { .connected = true, .producerIn = true };
    yb::VoiceRoomState waiting { .connected = true };
    yb::VoiceRoomState failing { .failing = true };
    yb::VoiceRoomState connecting { .connecting = true };
    yb::VoiceRoomState music = onCall;
    // Recent producer music is the only difference from onCall, so it alone changes the line.
    music.msSinceProducerMusic = 200.0;

    struct Case { bool cloud, recording; int toGo; bool muted; yb::VoiceRoomState room; const char* name; const char* line; };
    // The rows pin the order of the rules. Cloud takes win even with 9 still to go; a take being
    // sent hides the call at 5 to go but not at 2, and not while recording. An empty name becomes
    // "the producer".
    const Case cases[] = {
        { true, false, 9, false, onCall, "Dex", "Each take goes to Dex when you stop it." },
        { true, false, 0, false, none, "", "Each take goes to the producer when you stop it." },
        { false, false, 5, false, onCall, "Dex", "Sending your take. Voice chat resumes after." },
        { false, true, 5, false, onCall, "Dex", "On a call with Dex. They hear you." }, // while recording: the room's state
        { false, false, 2, false, onCall, "", "On a call with the producer. They hear you." },
        { false, false, 0, false, music, "Dex", "The producer is playing live. You can talk over it." },
        { false, false, 0, true, onCall, "Dex", "You're muted. The producer can't hear you." },
        { false, false, 0, false, waiting, "Dex", "Voice chat is on. Waiting for the producer." },
        { false, false, 0, false, failing, "Dex", "Voice chat isn't working right now. It keeps trying; use a phone call meanwhile." },
        { false, false, 0, false, connecting, "Dex", "Connecting voice chat..." },
        { false, false, 0, false, none, "Dex", "Voice chat starts when the producer's side is ready." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (yb::voiceLine (c.cloud, c.recording, c.toGo, c.muted, c.room, c.name), c.line) << c.line;
}

TEST (ModelRules, CallNoticeNamesTheProducer)
{
    // The space after \xb7 also ends the hex escape, so the text that follows is not read as part
    // of it.
    EXPECT_EQ (yb::callNoticeText ("Dex"), juce::String::fromUTF8 ("On a call with Dex: they hear you \xc2\xb7 Mute me stops that"));
    EXPECT_EQ (yb::callNoticeText (""), juce::String::fromUTF8 ("On a call with the producer: they hear you \xc2\xb7 Mute me stops that"));
}

TEST (ModelRules, PendingTransportRequestExpires)
{
    // Asked to play at t = 0 with a deadline of 6 s plus the cushion.
    EXPECT_FALSE (yb::transportRequestExpired (false, true, 1000, 6250));
    // The wait ends as soon as the beat's state equals the one asked for, even long before the
    // deadline.
    EXPECT_TRUE (yb::transportRequestExpired (true, true, 1000, 6250)) << "the beat started";
    EXPECT_TRUE (yb::transportRequestExpired (false, true, 6251, 6250)) << "the beat never started";
    EXPECT_TRUE (yb::transportRequestExpired (false, false, 10, 6250)) << "a stop that the beat already did";

    // The millisecond counter wraps every 49.7 days: a deadline just past the
    // wrap is still ahead of a time just before it, and passed after it.
    const juce::uint32 beforeWrap = 0xffffff00u, deadline = 6000u;
    // 0xffffff00 is 256 ms before the wrap, so this deadline is 6256 ms ahead although its number
    // is smaller. A plain comparison of the two values would end the wait at once.
    EXPECT_FALSE (yb::transportRequestExpired (false, true, beforeWrap, deadline));
    EXPECT_FALSE (yb::transportRequestExpired (false, true, 0x80000100u, 0x80000200u)) << "past the middle too";
    EXPECT_TRUE (yb::transportRequestExpired (false, true, deadline + 1, deadline));
    // Here the time is 272 ms past the deadline: 16 ms up to the wrap and 256 after it.
    EXPECT_TRUE (yb::transportRequestExpired (false, true, 0x00000100u, 0xfffffff0u)) << "a deadline before the wrap";
}

TEST (ModelRules, CallNoticeShowsOncePerSessionForFifteenSeconds)
{
    // The caller owns the once-per-session flag and update() sets it through the reference, so the
    // notice itself need not know when a session begins.
    yb::CallNotice notice;
    bool shownThisSession = false;

    notice.update (false, shownThisSession, "Dex", 1000);
    EXPECT_EQ (notice.shown (1000), "") << "no call, no notice";

    notice.update (true, shownThisSession, "Dex", 2000);
    EXPECT_TRUE (shownThisSession);
    EXPECT_EQ (notice.shown (2000), yb::callNoticeText ("Dex"));
    // Shown at 2000, the notice lasts up to but not including 2000 + 15000 = 17000.
    EXPECT_EQ (notice.shown (16999), yb::callNoticeText ("Dex"));
    EXPECT_EQ (notice.shown (17000), "") << "gone 15 s later";

    // The call drops and comes back in the same session: nothing new.
    notice.update (true, shownThisSession, "Dex", 30000);
    EXPECT_EQ (notice.shown (30000), "");

    // A new session (joinLive clears the flag) shows it again.
    shownThisSession = false;
    // Clearing the flag is enough to show the notice again; no update without a call is needed in
    // between.
    notice.update (true, shownThisSession, "", 40000);
    EXPECT_EQ (notice.shown (40000), yb::callNoticeText (""));
}
