// The voice chat end to end: a real controller, the test as its audio device,
// and the studio's voice room (a private voice server with the producer in
// it, tools/studio/voice.py) joined through the producer's invitation.

#include <gtest/gtest.h>

#include "protocol/SessionMessages.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/TempFolder.h"
#include "support/VoiceStudio.h"

#include <chrono>
#include <cmath>
#include <thread>

using yb::test::VoiceStudio;

namespace
{
using Clock = std::chrono::steady_clock;
using State = yb::VoiceChat::State;

constexpr const char* token = "sesame-4711";
constexpr double micHz = 660.0;
constexpr double micLevel = 0.3;

// The artist talks: a tone in syllables, so the noise suppressor takes it
// for a voice rather than for a steady hum.
float artistVoice (int64_t i)
{
    const double t = (double) i / yb::test::deviceRate;
    const double syllable = 0.5 + 0.5 * std::sin (2.0 * M_PI * 3.0 * t);
    return (float) (micLevel * syllable * std::sin (2.0 * M_PI * micHz * t));
}

// The amplitude of the tone at hz over the last half second of x.
double amplitudeAt (const std::vector<float>& x, double hz)
{
    const size_t count = 24000;
    if (x.size() < count)
        return 0.0;

    double re = 0.0, im = 0.0;
    const auto first = x.size() - count;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * M_PI * hz * (double) i / yb::test::deviceRate;
        re += x[first + i] * std::cos (phase);
        im += x[first + i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double) count;
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

class VoiceCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (studio.started());
        controller = std::make_unique<MainComponent> (MainComponent::Places { .settingsFile = home / "settings",
                                                                              .relayUrl = "ws://127.0.0.1:9",
                                                                              .apiUrl = "http://127.0.0.1:9",
                                                                              .takesFolder = home / "takes" });
        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
    }

    // The view updates, as the timer makes them, until done or ms passed.
    bool updateUntil (const std::function<bool()>& done, int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (ms);
        while (Clock::now() < end)
        {
            controller->updateView();
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return false;
    }

    void updateFor (int ms)
    {
        updateUntil ([] { return false; }, ms);
    }

    const yb::ArtistModel& model() const { return controller->view.shownModel(); }

    void invite()
    {
        controller->joinLive();
        controller->fromProducer (yb::serialize (yb::VoiceInvite { studio.url(), token }));
    }

    bool onCall (int ms)
    {
        return updateUntil ([&] { return model().onCall; }, ms);
    }

    // The level of the artist the producer heard in the last second,
    // against what the artist said.
    double heardArtistDb() const
    {
        const auto heard = studio.heardFrom (controller->artistName.isEmpty() ? "Artist" : controller->artistName);
        return decibels (std::max (heard.rms, 1.0e-9) / (micLevel / 2.0));
    }

    VoiceStudio studio { { "--token", token } };
    yb::test::TempFolder home;
    std::unique_ptr<MainComponent> controller;
};
} // namespace

TEST_F (VoiceCallTest, TheProducerIsHeardInTheHeadphonesTheArtistByTheProducerAndMusicFollowsTheMainMix)
{
    controller->view.onName ("Mara");
    invite();
    ASSERT_TRUE (onCall (6000)) << "voice state " << (int) controller->voice.state.load();
    EXPECT_EQ (model().callNotice, juce::String::fromUTF8 ("On a call with the producer: they hear you \xc2\xb7 Mute me stops that"));
    EXPECT_TRUE (model().heardByProducer);

    {
        yb::test::DeviceDriver device { controller->engine, artistVoice };
        updateFor (2500);
        device.stop();

        // The producer's voice and music, each at its level times the
        // headphone volume (1 here).
        EXPECT_NEAR (decibels (amplitudeAt (device.played[0], VoiceStudio::voiceHz) / VoiceStudio::level), 0.0, 3.0);
        EXPECT_NEAR (decibels (amplitudeAt (device.played[1], VoiceStudio::musicHz) / VoiceStudio::level), 0.0, 3.0);
        EXPECT_NEAR (studio.heardFrom ("Mara").frequency, micHz, 5.0);
        EXPECT_NEAR (heardArtistDb(), 0.0, 6.0) << "through the echo canceller, its noise suppressor and gain control";
    }
    EXPECT_EQ (model().voiceLine, "The producer is playing live. You can talk over it.");

    // With the main mix off the room's music goes silent; the voice stays.
    controller->view.onMainMix (false);
    {
        yb::test::DeviceDriver device { controller->engine, artistVoice };
        updateFor (1500);
        device.stop();
        EXPECT_LT (amplitudeAt (device.played[0], VoiceStudio::musicHz), 0.001);
        EXPECT_NEAR (decibels (amplitudeAt (device.played[0], VoiceStudio::voiceHz) / VoiceStudio::level), 0.0, 3.0);
    }

    // Music stopped 1.5 s ago or more: the line is the call's again.
    studio.post ("/voice/talk?voice=1&music=0");
    EXPECT_TRUE (updateUntil ([&] { return model().voiceLine == "On a call with the producer. They hear you."; }, 3000))
        << model().voiceLine;
}

TEST_F (VoiceCallTest, TheMicrophoneIsSilentTowardsTheRoomWhileATakeRecords)
{
    controller->view.onName ("Mara");
    invite();
    ASSERT_TRUE (onCall (6000));
    yb::test::DeviceDriver device { controller->engine, artistVoice };

    ASSERT_TRUE (updateUntil ([&] { return heardArtistDb() > -10.0; }, 4000)) << heardArtistDb();

    controller->toggleRecording();
    ASSERT_TRUE (controller->engine.recording);
    EXPECT_FALSE (controller->voice.sending);
    // What was on its way when the take started arrives; then nothing.
    updateFor (400);
    const auto before = studio.heardFrom ("Mara").samples;
    updateFor (1500);
    EXPECT_LT (studio.heardFrom ("Mara").samples - before, 960) << "more than 20 ms of the take reached the room";
    EXPECT_FALSE (model().heardByProducer);
    EXPECT_TRUE (model().onCall);

    // No pieces are waiting (no beat played, so none were cut): the gate
    // opens again at the next update.
    const auto during = studio.heardFrom ("Mara").samples;
    controller->toggleRecording();
    EXPECT_TRUE (updateUntil ([&] { return studio.heardFrom ("Mara").samples - during > 24000; }, 4000));
    EXPECT_FALSE (controller->engine.recording);
    EXPECT_EQ (model().piecesToGo, 0);
    EXPECT_TRUE (model().heardByProducer);
}

TEST_F (VoiceCallTest, ALostRoomIsRetriedFiveSecondsAfterTheReconnectFails)
{
    invite();
    ASSERT_TRUE (onCall (6000));

    studio.post ("/voice/server/stop");
    ASSERT_TRUE (updateUntil ([&] { return controller->voice.state == State::failed; }, 6000));
    const auto failedAt = Clock::now();
    EXPECT_FALSE (model().onCall);
    // Once the last music heard is 1.5 s old.
    EXPECT_TRUE (updateUntil ([&] { return model().voiceLine == "Voice chat isn't working right now. It keeps trying; "
                                                              "use a phone call meanwhile."; }, 2000))
        << model().voiceLine;

    studio.post ("/voice/server/start");
    ASSERT_TRUE (onCall (12000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - failedAt).count();
    EXPECT_GE (waited, 4500);
    EXPECT_LE (waited, 9000);
}
