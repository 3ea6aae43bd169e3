// The sentences of the artist view, rule by rule, in the order the rules are
// tried.

#include <functional>

#include "ArtistViewTestSupport.h"

namespace
{
using namespace yb;

// One row of a table: a name for failure messages, a change to apply to a fresh model, and the
// sentence that must come out. Every test here that uses it calls set before asking for the text,
// so a row lists only the fields that differ from the starting model.
struct Case
{
    const char* what;
    std::function<void (ArtistModel&)> set;
    // UTF-8 bytes, since the sentences hold characters such as the middle dot; the loops pass it
    // through utf8() before comparing.
    const char* expected;
    // Whether the line must also be marked for attention. Only the footer and cloud loops compare
    // it, so setting it in a connection, transport or pill row would check nothing.
    bool flagged = false;
};

// The starting model for the tests of a joined session. Everything but these two fields keeps
// ArtistModel's defaults, and many rows lean on those: "Playing from bar 1" needs a position in
// the first bar, and the plain armed row needs countIn to start out true.
ArtistModel liveSession()
{
    ArtistModel m;
    m.inSession = true;
    m.producerName = "Dex";
    return m;
}

// Title and subtitle come from one bandTexts() call, so each row pins the pair together. Several
// rows set more than one flag, and those show which stage wins.
TEST (ArtistTexts, bandTitleAndSubtitleFollowTheStage)
{
    struct BandCase
    {
        const char* what;
        std::function<void (ArtistModel&)> set;
        const char* title;
        const char* subtitle;
        // Expected monoSubtitle. Only the row with the running bar and time sets it, but the loop
        // compares it for all rows, so another stage turning it on fails too.
        bool mono = false;
    };
    // The recording flag alone means armed. It takes beatPlaying as well to reach the recording
    // title, and countingIn on top of both turns that into the count-in.
    const BandCase cases[] {
        { "stopped", [] (ArtistModel& m) { m.voiceLine = "Connecting voice chat..."; },
          "Stopped · ready for the next take", "Connecting voice chat..." },
        { "skipped while playing", [] (ArtistModel& m) { m.beatPlaying = m.beatSkipped = true; },
          "The beat skipped", "It replays the last bar, then carries on." },
        { "playing, heard",
          [] (ArtistModel& m)
          {
              m.beatPlaying = m.heardByProducer = true;
              // With 3 beats to the bar, 7.5 / 3 = 2.5 whole and part bars have passed, so this is
              // bar 3. In 4/4 the same position would be bar 2.
              m.position = 7.5;
              m.numerator = 3;
          },
          "Playing from bar 3", "Not recording. The producer can hear you." },
        { "playing, muted", [] (ArtistModel& m) { m.beatPlaying = m.muted = true; },
          "Playing from bar 1", "Not recording. You're muted." },
        { "playing", [] (ArtistModel& m) { m.beatPlaying = true; m.position = 16.0; },
          "Playing from bar 5", "Not recording." },
        { "recording, skipped",
          [] (ArtistModel& m)
          {
              // A skip outranks the count-in, and recording switches to the wording that names the
              // take. The number is padded to two digits, 7 becoming "07".
              m.recording = m.beatSkipped = m.countingIn = true;
              m.takeNumber = 7;
          },
          "Take 07 · the beat skipped", "Hold your place. It replays the last bar, then come back in." },
        { "counting in", [] (ArtistModel& m) { m.recording = m.countingIn = m.beatPlaying = true; m.takeNumber = 12; },
          "Take 12 · count-in", "Recording starts on the next bar." },
        { "recording",
          [] (ArtistModel& m)
          {
              m.recording = m.beatPlaying = true;
              m.takeNumber = 3;
              // The bar comes from recordPosition, not from position, which this row leaves at its
              // default: 21.5 / 4 = 5.375, so bar 6.
              m.recordPosition = 21.5;
              // Seconds are cut, not rounded: 65.7 gives 1:05, where rounding would give 1:06.
              m.takeSeconds = 65.7;
          },
          "Recording take 03", "BAR 6 · 1:05", true },
        { "armed with count-in", [] (ArtistModel& m) { m.recording = true; m.takeNumber = 1; },
          "Take 01 armed", "Recording starts after a 1-bar count-in when the beat plays." },
        { "armed without", [] (ArtistModel& m) { m.recording = true; m.countIn = false; m.takeNumber = 1; },
          "Take 01 armed", "Recording starts when the beat plays." },
    };

    for (const auto& c : cases)
    {
        // A new model for each row, so no flag set by one row can decide the text of the next.
        auto m = liveSession();
        c.set (m);
        const auto band = bandTexts (m);
        EXPECT_EQ (band.title, utf8 (c.title)) << c.what;
        EXPECT_EQ (band.subtitle, utf8 (c.subtitle)) << c.what;
        EXPECT_EQ (band.monoSubtitle, c.mono) << c.what;
    }
}

// The rows run from the rule tried first to the last, and some set fields of a later rule to prove
// that the earlier one wins. Once a problem and a call notice are ruled out, a cloud session has
// sentences of its own, and the other rows cover a session without one.
TEST (ArtistTexts, footerSentence)
{
    const Case cases[] {
        { "problem first",
          [] (ArtistModel& m)
          {
              m.problem = "No microphone.";
              m.callNotice = "x";
              m.recording = true;
          },
          "No microphone.", true },
        { "call notice",
          [] (ArtistModel& m)
          {
              m.callNotice = "On a call with Dex: they hear you";
              m.cloudSession = true;
          },
          "On a call with Dex: they hear you", true },
        { "cloud, recording", [] (ArtistModel& m) { m.cloudSession = m.recording = true; },
          "Goes to Dex when you stop · saved on this computer" },
        { "cloud, one sending",
          [] (ArtistModel& m)
          {
              m.cloudSession = true;
              // Takes still sending hide the count of those already sent, so the 4 below must not
              // appear. One take also checks the singular; the next row checks the plural.
              m.boothTakesSending = 1;
              m.takesSent = 4;
          },
          "Sending 1 take to Dex · saved on this computer" },
        { "cloud, two sending", [] (ArtistModel& m) { m.cloudSession = true; m.boothTakesSending = 2; },
          "Sending 2 takes to Dex · saved on this computer" },
        { "cloud, sent, no name", [] (ArtistModel& m) { m.cloudSession = true; m.takesSent = 1; m.producerName = {}; },
          "1 take sent to the producer · saved on this computer" },
        { "cloud, nothing yet", [] (ArtistModel& m) { m.cloudSession = true; },
          "Your takes go to Dex · saved on this computer" },
        { "recording", [] (ArtistModel& m) { m.recording = true; m.piecesToGo = 3; },
          "Sending as you sing · saved on this computer" },
        { "pieces to go", [] (ArtistModel& m) { m.piecesToGo = 5; m.takesSent = 2; },
          "Sending your take · 5 pieces to go · saved on this computer" },
        { "none yet", [] (ArtistModel&) {}, "Your takes are saved on this computer" },
        { "two, signed in", [] (ArtistModel& m) { m.takesSent = 2; m.accountState = 3; },
          "2 takes · saved on this computer · cloud backup after the session" },
        { "one", [] (ArtistModel& m) { m.takesSent = 1; }, "1 take · saved on this computer" },
        { "none, signed in", [] (ArtistModel& m) { m.accountState = 3; },
          "Your takes are saved on this computer · cloud backup after the session" },
    };

    for (const auto& c : cases)
    {
        auto m = liveSession();
        c.set (m);
        const auto footer = footerLine (m);
        EXPECT_EQ (footer.text, utf8 (c.expected)) << c.what;
        EXPECT_EQ (footer.flagged, c.flagged) << c.what;
    }
}

// The sentence depends on accountState first: by the rows' names 1 is signing in and 3 is signed
// in, and the default is signed out. The storage and backup rules are exercised in state 3 only.
TEST (ArtistTexts, cloudSentenceAndHeading)
{
    const Case cases[] {
        { "signed out", [] (ArtistModel&) {},
          "Sign in to get invites from producers you work with, and to back up every take you record." },
        { "signed out with a message", [] (ArtistModel& m) { m.accountMessage = "That sign-in expired."; },
          "That sign-in expired." },
        { "signing in", [] (ArtistModel& m) { m.accountState = 1; m.accountMessage = "ignored"; },
          "Finish signing in in your browser, then come back." },
        { "full beats everything",
          [] (ArtistModel& m)
          {
              // All three conditions hold at once from here, and the full cloud must win over both
              // the running backup and the failed connection.
              m.accountState = 3;
              m.cloudFull = m.backingUp = m.cloudUnreachable = true;
          },
          "Full, so new takes aren't backed up. Get more room from Account.", true },
        { "backing up, not counted",
          [] (ArtistModel& m)
          {
              m.accountState = 3;
              m.backingUp = m.cloudUnreachable = true;
              // With a total of 0 there is nothing to count against, so the sentence drops "x of y
              // takes". The row also shows a running backup winning over an unreachable cloud.
              m.cloudTotal = 0;
          },
          "Backing up..." },
        { "backing up",
          [] (ArtistModel& m)
          {
              m.accountState = 3;
              m.backingUp = true;
              m.cloudTotal = 9;
              m.cloudBackedUp = 4;
          },
          "Backing up · 4 of 9 takes" },
        { "unreachable", [] (ArtistModel& m) { m.accountState = 3; m.cloudUnreachable = true; },
          "Couldn't reach Yarrowby Cloud. It tries again soon.", true },
        { "checking", [] (ArtistModel& m) { m.accountState = 3; },
          "Checking your takes..." },
        { "one backed up",
          [] (ArtistModel& m)
          {
              m.accountState = 3;
              m.cloudTotal = 1;
              m.cloudBackedUp = 1;
              // A gigabyte is 1,000,000,000 bytes here. 40 million bytes are 0.04 GB and print as
              // "0.0", and the quota prints as "5.0": small figures keep one decimal.
              m.cloudUsedBytes = 40'000'000;
              m.cloudQuotaBytes = 5'000'000'000;
          },
          "1 take backed up · 0.0 of 5.0 GB used." },
        { "large figures",
          [] (ArtistModel& m)
          {
              m.accountState = 3;
              m.cloudTotal = 30;
              m.cloudBackedUp = 30;
              // Larger figures lose the decimal and are rounded: 12.6 GB prints as 13, and the
              // quota as 50 rather than 50.0.
              m.cloudUsedBytes = 12'600'000'000;
              m.cloudQuotaBytes = 50'000'000'000;
          },
          "30 takes backed up · 13 of 50 GB used." },
    };

    for (const auto& c : cases)
    {
        // A bare model instead of liveSession(), as the cloud sentence must work with no session
        // joined and no producer name.
        ArtistModel m;
        c.set (m);
        const auto line = cloudLine (m);
        EXPECT_EQ (line.text, utf8 (c.expected)) << c.what;
        EXPECT_EQ (line.flagged, c.flagged) << c.what;
    }

    // One model goes through the three headings below, so the order of these lines matters. The
    // quota is set while still signed out, to show that the heading leaves it off until
    // accountState is 3.
    ArtistModel m;
    m.cloudQuotaBytes = 100'000'000'000;
    EXPECT_EQ (cloudHeading (m), "Yarrowby Cloud");
    m.accountState = 3;
    EXPECT_EQ (cloudHeading (m), utf8 ("Yarrowby Cloud · 100 GB"));
    m.cloudQuotaBytes = 2'500'000'000;
    EXPECT_EQ (cloudHeading (m), utf8 ("Yarrowby Cloud · 2.5 GB"));
}

// A cloud session is named whatever the connection level. Otherwise levels 1 and 2 share the weak
// wording and 3 is very weak. Latency is added to the cloud and good phrases but not to a weak
// one, which tells the delay instead.
TEST (ArtistTexts, connectionPhrase)
{
    // The delay is rounded to whole seconds with halves going up: 2.4 gives 2, 2.5 gives 3 and
    // 6.02 gives 6.
    const Case cases[] {
        { "cloud", [] (ArtistModel& m) { m.cloudSession = true; m.connectionLevel = 3; }, "Cloud session" },
        { "cloud with latency", [] (ArtistModel& m) { m.cloudSession = true; m.latencyCaps = "12.3 MS"; },
          "Cloud session · 12.3 MS" },
        { "good", [] (ArtistModel&) {}, "Connection good" },
        { "good with latency", [] (ArtistModel& m) { m.latencyCaps = "8.0 MS"; }, "Connection good · 8.0 MS" },
        { "weak", [] (ArtistModel& m) { m.connectionLevel = 1; m.beatDelaySeconds = 2.4; m.latencyCaps = "x"; },
          "Weak connection · beat plays 2 s late" },
        { "weak 2", [] (ArtistModel& m) { m.connectionLevel = 2; m.beatDelaySeconds = 2.5; },
          "Weak connection · beat plays 3 s late" },
        { "very weak", [] (ArtistModel& m) { m.connectionLevel = 3; m.beatDelaySeconds = 6.02; },
          "Very weak connection · beat plays 6 s late" },
    };

    for (const auto& c : cases)
    {
        auto m = liveSession();
        c.set (m);
        EXPECT_EQ (connectionLine (m), utf8 (c.expected)) << c.what;
    }
}

// The line is built from up to three parts: what playback does, who may move it, and the loop. A
// pending request replaces the playing text even while the beat plays.
TEST (ArtistTexts, transportStatusWithItsLoop)
{
    const Case cases[] {
        { "pending", [] (ArtistModel& m) { m.transportPending = m.beatPlaying = true; }, "Waiting for Ableton..." },
        { "recording",
          [] (ArtistModel& m)
          {
              m.beatPlaying = m.recording = true;
              m.position = 8.0;
          }, "Recording from bar 3" },
        { "playing, allowed", [] (ArtistModel& m) { m.beatPlaying = m.transportAllowed = true; },
          "Playing from bar 1. Drag the playhead to jump." },
        { "playing", [] (ArtistModel& m) { m.beatPlaying = true; }, "Playing from bar 1. The producer runs playback." },
        { "armed, allowed",
          [] (ArtistModel& m)
          {
              // Armed and allowed to move the playhead, yet the hint about dragging is left out.
              // The next row, the same but for recording, has it.
              m.recording = m.projectKnown = m.transportAllowed = true;
              m.position = 4.0;
          },
          "Starts from bar 2." },
        { "stopped, allowed", [] (ArtistModel& m) { m.projectKnown = m.transportAllowed = true; m.position = 4.0; },
          "Starts from bar 2. Drag the playhead to move it." },
        { "project known", [] (ArtistModel& m) { m.projectKnown = true; }, "The producer runs playback." },
        { "nothing known", [] (ArtistModel&) {}, "Waiting for the producer's Ableton." },
        { "looping",
          [] (ArtistModel& m)
          {
              m.beatPlaying = true;
              // Loop positions are in quarter-note beats. The loop runs from 16 to 32, and 16 / 4
              // + 1 = 5 is its first bar. Beat 32 is already the start of bar 9, so the last bar
              // named must be 8.
              m.loopStart = 16.0;
              m.loopLength = 16.0;
              m.position = 16.0;
          },
          "Playing from bar 5. The producer runs playback. Looping bars 5–8." },
        { "looping in 6/8",
          [] (ArtistModel& m)
          {
              m.projectKnown = true;
              m.numerator = 6;
              m.denominator = 8;
              // A 6/8 bar is 6 × 4 / 8 = 3 quarter-note beats, so beats 3 to 6 are exactly bar 2.
              // A loop of one bar is still written as a range, and it is told while the beat is
              // stopped too.
              m.loopStart = 3.0;
              m.loopLength = 3.0;
          },
          "The producer runs playback. Looping bars 2–2." },
    };

    for (const auto& c : cases)
    {
        auto m = liveSession();
        c.set (m);
        EXPECT_EQ (transportLine (m), utf8 (c.expected)) << c.what;
    }
}

TEST (ArtistTexts, headerTitleAndCallPill)
{
    // The same model is changed step by step, so each check relies on what the earlier lines left
    // in it.
    auto m = liveSession();
    EXPECT_EQ (headerTitle (m), utf8 ("Artist · with Dex"));
    m.cloudSession = true;
    EXPECT_EQ (headerTitle (m), utf8 ("Artist · Dex's cloud session"));
    // Without a name even a cloud session falls back to the plain title, instead of leaving a gap
    // before "'s".
    m.producerName = {};
    EXPECT_EQ (headerTitle (m), "Artist");
    // The name comes back and cloudSession is still on, so the plain title that follows can only
    // come from inSession.
    m.producerName = "Dex";
    m.inSession = false;
    EXPECT_EQ (headerTitle (m), "Artist");

    // Being off the call or out of the session empties the pill whatever else is set. After that,
    // being heard wins over muted, and muted wins over recording.
    const Case pills[] {
        { "off the call", [] (ArtistModel& m) { m.onCall = false; m.heardByProducer = true; }, "" },
        { "heard", [] (ArtistModel& m) { m.heardByProducer = m.muted = true; }, "On call · they hear you" },
        { "muted", [] (ArtistModel& m) { m.muted = m.recording = true; }, "On call · muted" },
        { "recording", [] (ArtistModel& m) { m.recording = true; }, "On call · mic off for the take" },
        { "otherwise", [] (ArtistModel&) {}, "On call · mic off for a moment" },
        { "join screen", [] (ArtistModel& m) { m.inSession = false; }, "" },
    };
    for (const auto& c : pills)
    {
        auto session = liveSession();
        // Set before the row's own change, because the first row has to be able to turn it off
        // again.
        session.onCall = true;
        c.set (session);
        EXPECT_EQ (callPillText (session), utf8 (c.expected)) << c.what;
    }
}

TEST (ArtistTexts, meterLabelShortensLongNames)
{
    // The count is in characters, not bytes: "Zoë Åke" is seven characters but nine bytes in
    // UTF-8, so a cut by bytes would end sooner. An empty name gives a general word instead of a
    // blank label.
    const std::pair<const char*, const char*> cases[] {
        { "", "Producer" },
        { "Dex", "Dex" },
        { "Dex Morg", "Dex Morg" },       // 8 characters: whole
        { "Dex Morgan", "Dex Mor…" },     // 9 or more: seven and an ellipsis
        { "Dexter Morgan", "Dexter…" },   // the cut's trailing space goes
        { "Zoë Åkesson", "Zoë Åke…" },
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ (meterLabel (utf8 (name)), utf8 (label)) << name;
}

// Positions are in quarter-note beats, so a bar lasts numerator × 4 / denominator of them. In 7/8
// that is 3.5, and 10.5 / 3.5 = 3 full bars have passed, which makes it bar 4.
TEST (ArtistTexts, barsCountFromOneInTheModelsMetre)
{
    ArtistModel m;
    // Numerator, denominator, position, expected bar. 3.9999999 is 0.000000025 of a bar short of
    // the bar line and counts as on it; 3.9999 is 0.000025 short and stays in bar 1. Without that
    // tolerance, rounding in a position could name the bar before.
    const std::tuple<int, int, double, int> cases[] {
        { 4, 4, 0.0, 1 }, { 4, 4, 3.9999, 1 }, { 4, 4, 3.9999999, 2 }, // within a millionth of a bar
        { 4, 4, 4.0, 2 }, { 3, 4, 7.5, 3 }, { 6, 8, 3.0, 2 }, { 7, 8, 10.5, 4 },
    };
    for (const auto& [num, den, p, bar] : cases)
    {
        // Both halves of the metre are set for every row, since the model is shared and would
        // otherwise keep the last row's.
        m.numerator = num;
        m.denominator = den;
        EXPECT_EQ (barOf (m, p), bar) << num << "/" << den << " at " << p;
    }
}
} // namespace
