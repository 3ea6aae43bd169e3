// The view model's rules that remember or combine: whether the beat counts as
// skipped rather than stopped, where playback started, the meters' decay and
// the position the transport shows. A real controller, offline, with the
// test as its audio device; the engine's atomics are set by hand and the
// model is read from the view after each update.

#include <gtest/gtest.h>

#include "protocol/TrackState.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/TempFolder.h"

namespace
{
class ViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override { yb::test::becomeTheDevice (controller.deviceManager, controller.engine); }

    // One update, as at the end of a timer tick; the timer itself never runs
    // here, as nothing pumps the message loop.
    const yb::ArtistModel& update()
    {
        controller.updateView();
        return controller.view.shownModel();
    }

    // What the producer's host reports: unknown (no plug-in running), or
    // running and playing or not.
    void hostIs (bool ready, bool playing)
    {
        yb::TrackState state;
        state.hostReady = ready;
        state.hostPlaying = playing;
        controller.fromProducer (yb::serialize (state));
        ASSERT_EQ (controller.session().trackState.hostReady, ready);
    }

    // The playback queue's state as the audio thread leaves it.
    void queueIs (bool playing, bool waiting, bool classified, bool continues, bool ended)
    {
        auto& queue = controller.engine.queue;
        queue.playing = playing;
        queue.waiting = waiting;
        queue.classified = classified;
        queue.continues = continues;
        queue.ended = ended;
    }

    yb::test::TempFolder home;
    MainComponent controller { MainComponent::Places { .settingsFile = home / "settings",
                                                       .relayUrl = "ws://127.0.0.1:9",
                                                       .apiUrl = "http://127.0.0.1:9",
                                                       .takesFolder = home / "takes" } };
};
} // namespace

TEST_F (ViewModelTest, BeatIsSkippedOnlyWhenItRanDryAndWillContinueWhileTheHostPlays)
{
    enum Host { unknown, playing, stopped };

    struct Case
    {
        const char* name;
        bool queuePlaying, waiting, classified, continues, ended;
        Host host;
        bool replaying;
        bool skipped, beatPlaying;
    };

    const Case cases[] = {
        { "nothing queued", false, false, false, false, false, unknown, false, false, false },
        { "playing", true, false, false, false, false, unknown, false, false, true },
        { "the history replays", false, false, false, false, false, unknown, true, false, true },
        { "dry, judged to continue, host unknown", false, true, true, true, false, unknown, false, true, true },
        { "dry, judged to continue, host plays", false, true, true, true, false, playing, false, true, true },
        { "dry, judged to continue, host stopped", false, true, true, true, false, stopped, false, false, false },
        { "dry, judged not to continue although the beat ended", false, true, true, false, true, unknown, false,
          false, false },
        { "dry, not judged yet, the beat ended", false, true, false, false, true, playing, false, true, true },
        { "dry, not judged yet, the beat goes on", false, true, false, true, false, unknown, false, false, false },
        { "continues but not waiting (stopped)", false, false, true, true, true, unknown, false, false, false },
        { "continues while still playing", true, true, true, true, false, unknown, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hostIs (c.host != unknown, c.host == playing);
        queueIs (c.queuePlaying, c.waiting, c.classified, c.continues, c.ended);
        controller.engine.history.replaying = c.replaying;

        const auto& m = update();
        EXPECT_EQ (m.beatSkipped, c.skipped);
        EXPECT_EQ (m.beatPlaying, c.beatPlaying);
    }
}

// The transport shows where the beat started playing, not where it is now;
// a skip in the middle is still the same playback.
TEST_F (ViewModelTest, PositionIsWherePlaybackStartedAndFreezesWhilePlaying)
{
    auto& engine = controller.engine;

    struct Step
    {
        const char* name;
        double playhead;
        bool queuePlaying;
        bool skipping;
        double position;
        bool beatPlaying;
    };

    // Start bar 1 and no pending resume: stopped, the position is bar 1's
    // start however far the playhead went.
    const Step steps[] = {
        { "stopped at the start", 10.0, false, false, 0.0, false },
        { "starts at 12.5", 12.5, true, false, 12.5, true },
        { "plays on", 20.0, true, false, 12.5, true },
        { "runs dry and will continue", 22.0, false, true, 12.5, true },
        { "continues", 23.0, true, false, 12.5, true },
        { "stops", 37.5, false, false, 0.0, false },
        { "starts again at 40", 40.0, true, false, 40.0, true },
        { "plays on again", 44.25, true, false, 40.0, true },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        engine.playheadPpq = s.playhead;
        queueIs (s.queuePlaying, s.skipping, s.skipping, s.skipping, false);

        const auto& m = update();
        EXPECT_EQ (m.beatPlaying, s.beatPlaying);
        EXPECT_EQ (m.position, s.position);
        EXPECT_EQ (m.recordPosition, s.playhead) << "the playhead itself, for the take's bar";
        EXPECT_EQ (m.startBar, 1);
    }
}

TEST_F (ViewModelTest, MetersHoldTheEnginesPeakAndDecayByAFixedFactorPerUpdate)
{
    struct Step
    {
        float micPeak, voicePeak; // what the engine and the voice chat measured since the last update (0: none)
        float micLevel, voiceLevel;
    };

    const Step steps[] = {
        { 0.8f, 0.5f, 0.8f, 0.5f },
        { 0.0f, 0.0f, 0.8f * 0.85f, 0.5f * 0.85f },
        { 0.0f, 0.0f, 0.8f * 0.85f * 0.85f, 0.5f * 0.85f * 0.85f },
        // A peak below the decayed level does not pull it down; one above
        // replaces it at once.
        { 0.3f, 0.9f, 0.8f * 0.85f * 0.85f * 0.85f, 0.9f },
        { 0.0f, 0.0f, 0.8f * 0.85f * 0.85f * 0.85f * 0.85f, 0.9f * 0.85f },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("update " + juce::String ((int) i));
        const auto& s = steps[i];
        if (s.micPeak > 0.0f)
            controller.engine.inputPeak = s.micPeak;
        if (s.voicePeak > 0.0f)
            controller.voice.voicePeak = s.voicePeak;
        controller.voice.micPeak = 0.7f;

        const auto& m = update();
        EXPECT_NEAR (m.micLevel, s.micLevel, 1.0e-6f);
        EXPECT_NEAR (m.voiceLevel, s.voiceLevel, 1.0e-6f);
        // The peaks are taken, so the next update decays from the level alone.
        EXPECT_EQ (controller.engine.inputPeak.load(), 0.0f);
        EXPECT_EQ (controller.voice.voicePeak.load(), 0.0f);
        EXPECT_EQ (controller.voice.micPeak.load(), 0.0f) << "the peak of what the voice chat sends is reset too";
    }
}
