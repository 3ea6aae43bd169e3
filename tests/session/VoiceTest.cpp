// The controller's side of the voice chat: the invitation joins the room and
// leaving the session leaves it; the microphone's gate towards the room; and
// what the view model says about the call. A real controller, offline; the
// voice room's state is set by hand where no room is wanted, since the voice
// thread leaves it alone then.

#include <gtest/gtest.h>

#include "protocol/SessionMessages.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/TempFolder.h"

#include <thread>

namespace
{
using State = yb::VoiceChat::State;

// Fixture for the voice chat's controller side: each test gets its own controller, sets the inputs
// by hand and reads the results from the view model or from the voice chat's atomics.
class VoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { yb::test::becomeTheDevice (controller.deviceManager, controller.engine); }

    // Does one timer tick's view work by hand. The result refers to the view's model, so a test
    // reads it before it updates again.
    const yb::ArtistModel& update()
    {
        controller.updateView();
        return controller.view.shownModel();
    }

    // Polls done() every 10 ms, for states that the voice thread sets in its own time. It counts
    // sleeps rather than clock time, so the real wait can run somewhat over ms: 1000 allows at
    // most 100 sleeps. The last call after the loop catches a change that came during the final
    // sleep. The view is not updated meanwhile.
    bool waitForVoice (const std::function<bool()>& done, int ms)
    {
        for (int waited = 0; waited < ms && ! done(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return done();
    }

    // Declared before the controller, whose settings and takes paths lie inside it. Members are
    // destroyed in reverse order, so the folder outlives the controller too.
    yb::test::TempFolder home;
    MainComponent controller { MainComponent::Places { .settingsFile = home / "settings",
                                                       .relayUrl = "ws://127.0.0.1:9",
                                                       .apiUrl = "http://127.0.0.1:9",
                                                       .takesFolder = home / "takes" } };
};
} // namespace

TEST_F (VoiceTest, TheCallTheGateAndTheVoiceLineFollowTheRoomAndTheArtist)
{
    controller.fromProducer (yb::serialize (yb::PeerName { "Dex" }));

    struct Case
    {
        const char* name;
        State state;
        bool producerIn, muted, recording;
        int musicMsAgo; // -1: no music ever
        // sending is the gate alone, so it is true even in the idle row; only mute and a running
        // take close it. heard needs both a call and an open gate: in the muted row onCall is
        // true, sending false, and so heard is false.
        bool onCall, heard, sending;
        const char* line;
    };
    const Case cases[] = {
        { "idle", State::idle, false, false, false, -1, false, false, true,
          "Voice chat starts when the producer's side is ready." },
        { "connecting", State::connecting, false, false, false, -1, false, false, true, "Connecting voice chat..." },
        { "failing", State::failed, false, false, false, -1, false, false, true,
          "Voice chat isn't working right now. It keeps trying; use a phone call meanwhile." },
        { "waiting", State::connected, false, false, false, -1, false, false, true,
          "Voice chat is on. Waiting for the producer." },
        { "on a call", State::connected, true, false, false, -1, true, true, true, "On a call with Dex. They hear you." },
        { "muted", State::connected, true, true, false, -1, true, false, false,
          "You're muted. The producer can't hear you." },
        { "recording", State::connected, true, false, true, -1, true, false, false, "On a call with Dex. They hear you." },
        { "music just now", State::connected, true, false, false, 1000, true, true, true,
          "The producer is playing live. You can talk over it." },
        { "music a while ago", State::connected, true, false, false, 1600, true, true, true,
          "On a call with Dex. They hear you." },
    };

    // Every row sets all five inputs, so nothing carries over from the row before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controller.voice.state = c.state;
        controller.voice.peerPresent = c.producerIn;
        controller.engine.micMuted = c.muted;
        controller.engine.recording = c.recording;
        // Zero marks that no music was ever heard; otherwise the time stamp is set back from now.
        // The two music rows, 1000 and 1600 ms, lie on either side of the 1.5 s after which the
        // line goes back to the call. Unsigned arithmetic wraps instead of turning negative when
        // the counter is still small.
        controller.voice.musicHeardMs = c.musicMsAgo < 0 ? 0u
                                      : juce::Time::getMillisecondCounter() - (juce::uint32) c.musicMsAgo;

        const auto& m = update();
        EXPECT_EQ (m.onCall, c.onCall);
        EXPECT_EQ (m.heardByProducer, c.heard);
        EXPECT_EQ (controller.voice.sending.load(), c.sending);
        EXPECT_EQ (m.voiceLine, c.line);
    }
    controller.engine.recording = false;
}

TEST_F (VoiceTest, TheCallNoticeShowsOnceASessionWhenTheCallStarts)
{
    controller.joinLive();
    controller.fromProducer (yb::serialize (yb::PeerName { "Dex" }));
    EXPECT_EQ (update().callNotice, "");

    // Both are needed for a call: connected without the producer only gives the waiting line.
    controller.voice.state = State::connected;
    controller.voice.peerPresent = true;
    EXPECT_EQ (update().callNotice, juce::String::fromUTF8 ("On a call with Dex: they hear you \xc2\xb7 Mute me stops that"));

    EXPECT_TRUE (controller.session().callNoticeShown);

    // A new session announces its call afresh.
    controller.joinLive();
    // The flag belongs to the session, so joining again clears it. The room's state set by hand
    // above still stands, so the next update finds a call already running and announces it under
    // the new name.
    EXPECT_FALSE (controller.session().callNoticeShown);
    controller.fromProducer (yb::serialize (yb::PeerName { "Kay" }));
    EXPECT_EQ (update().callNotice, juce::String::fromUTF8 ("On a call with Kay: they hear you \xc2\xb7 Mute me stops that"));
}

TEST_F (VoiceTest, StartingATakeShutsTheMicrophoneAtOnceAndUpdatesKeepItShut)
{
    // With no mute and no take, one update leaves the gate open, so the check after the toggle
    // sees a real change.
    update();
    ASSERT_TRUE (controller.voice.sending);

    controller.toggleRecording();
    ASSERT_TRUE (controller.engine.recording);
    EXPECT_FALSE (controller.voice.sending) << "before any view update";
    // The update works out the gate again and must reach the same answer from the running take.
    update();
    EXPECT_FALSE (controller.voice.sending);

    controller.toggleRecording();
}

TEST_F (VoiceTest, TheInvitationJoinsTheRoomAndLeavingTheSessionLeavesIt)
{
    controller.joinLive();
    // Nothing listens there, so the room is tried and fails.
    controller.fromProducer (yb::serialize (yb::VoiceInvite { "ws://127.0.0.1:1/room", "token" }));
    ASSERT_TRUE (waitForVoice ([&] { return controller.voice.state == State::failed; }, 4500));

    // Leaving has to end a failed room as well, which would otherwise be tried again.
    controller.leave();
    EXPECT_TRUE (waitForVoice ([&] { return controller.voice.state == State::idle; }, 1000));

    // An invitation that does not read is not a room.
    controller.fromProducer (yb::serialize (yb::VoiceInvite { "http://127.0.0.1:1/room", "token" }));
    // A state that should not change cannot be polled for, so this gives the voice thread a fixed
    // time in which it could have reacted.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (controller.voice.state.load(), State::idle);
}
