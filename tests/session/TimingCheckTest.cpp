// The timing check through the real controller, its sheet and its settings,
// with the test as the audio device: a device manager that holds a device of
// known names and block size, and a cable from the headphones back to the
// mic that the test plays the engine through. A take recorded against the
// test studio afterwards is filed earlier by exactly the stored round trip.

#include "session/RecordingRig.h"
#include "support/ManualDevice.h"
#include "support/Sox.h"
#include "ui/ArtistViewTestSupport.h"

#include <functional>

using yb::test::pumpUntil;
using yb::test::RecordingRig;

namespace
{
constexpr int estimate = 300;           // what the device says of itself
constexpr int cable = 600;              // the headphones-to-mic delay, in samples
constexpr int testLength = 7 * 24000;   // a click test at 48 kHz
const juce::String clickFailure = "The timing check couldn't hear the clicks. Hold an earbud or earcup right "
                                  "against the mic, or clap along instead.";

class TimingCheckTest : public ::testing::Test, public RecordingRig
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    std::unique_ptr<MainComponent> controllerOnTheDevice()
    {
        auto controller = makeController();
        EXPECT_EQ (yb::test::openManualDevice (controller->deviceManager, rate, callbackSize, estimate), "");
        tick (*controller);
        return controller;
    }

    static void tick (MainComponent& controller)
    {
        const auto ticks = controller.ticks();
        ASSERT_TRUE (pumpUntil ([&] { return controller.ticks() > ticks; }, 2000));
    }

    // Runs the engine's callback as the device does, for `samples`, with
    // the cable carrying the left headphone to the mic (a delay of 0: the mic
    // hears nothing); a timer tick every 4800 samples when ticking.
    void play (MainComponent& controller, int samples, int delay, bool ticking = true)
    {
        ASSERT_TRUE (delay == 0 || delay >= callbackSize) << "the mic only hears what has already played";
        std::vector<float> input (callbackSize), left (callbackSize), right (callbackSize);
        for (int done = 0; done < samples; done += callbackSize)
        {
            const int n = juce::jmin (callbackSize, samples - done);
            const auto now = (juce::int64) played.size();
            for (int i = 0; i < n; ++i)
            {
                const auto from = now + i - delay;
                input[(size_t) i] = delay > 0 && from >= 0 ? played[(size_t) from] : 0.0f;
            }
            const float* inputs[] = { input.data() };
            float* outputs[] = { left.data(), right.data() };
            controller.engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, n, {});
            played.insert (played.end(), left.begin(), left.begin() + n);

            if (ticking && (done + n) % 4800 < callbackSize)
                tick (controller);
        }
    }

    // The artist opens the sheet and starts the click test.
    static void startCheck (MainComponent& controller)
    {
        auto& view = controller.view;
        yb::test::click (view.checkTimingButton);
        ASSERT_TRUE (view.timingSheet.isVisible());
        ASSERT_EQ (view.timingSheet.currentStep(), yb::LatencySheet::intro);
        yb::test::click (view.timingSheet.primary);
        ASSERT_EQ (view.timingSheet.currentStep(), yb::LatencySheet::running);
    }

    int storedSamples() const { return yb::SettingsFile (settingsFile()).getIntValue (yb::settingsKeys::latencySamples, -1); }
    juce::String storedDevice() const { return yb::SettingsFile (settingsFile()).getValue (yb::settingsKeys::latencyDevice); }

    std::vector<float> played; // the left headphone, from the first block on
};
} // namespace

TEST_F (TimingCheckTest, TakeAfterTheCheckIsFiledEarlierByExactlyTheStoredRoundTrip)
{
    auto controller = controllerOnTheDevice();
    EXPECT_EQ (controller->engine.latencySamples.load(), estimate) << "before any check, the device's own estimate";
    EXPECT_EQ (controller->timing().latencyEstimate, estimate);
    EXPECT_FALSE (controller->timing().latencyMeasured);

    startCheck (*controller);
    play (*controller, testLength + 4800, cable);
    auto& sheet = controller->view.timingSheet;
    ASSERT_TRUE (pumpUntil ([&] { return sheet.currentStep() != yb::LatencySheet::running; }, 2000));
    ASSERT_EQ (sheet.currentStep(), yb::LatencySheet::done) << controller->timingError;

    // The onset rule finds the echo two samples (three, when rounding tips
    // it) after it starts.
    const int stored = storedSamples();
    EXPECT_GE (stored, cable + 2);
    EXPECT_LE (stored, cable + 3);
    EXPECT_EQ (storedDevice(), "Desk Headphones / Desk Mic / 48000 / 256");
    EXPECT_EQ (controller->timingError, "");
    EXPECT_EQ (controller->engine.latencySamples.load(), stored);
    EXPECT_TRUE (controller->timing().latencyMeasured);

    // A take against the studio: the mic's first sample heard while the beat
    // plays its sample beatStart belongs `stored` samples before it.
    constexpr juce::int64 beatStart = 4 * samplesPerBeat;
    constexpr int takeSamples = 2 * 48000;
    ASSERT_TRUE (join (*controller));
    pushBeat (controller->engine, beatStart, takeSamples + 96000);
    controller->toggleRecording();
    record (*controller, takeSamples);
    controller->toggleRecording();

    const auto summary = [&] { return studio.get ("/studio/producer/takes/1"); };
    ASSERT_TRUE (pumpUntil ([&] {
        return ! controller->recorder().finishing() && controller->recorder().outbox().heldBytes() == 0
               && (bool) summary()["complete"];
    }, 20000)) << juce::JSON::toString (summary(), true);
    EXPECT_EQ ((juce::int64) summary()["startSample"], beatStart - stored);
    EXPECT_EQ (controller->engine.latencySamples.load(), stored) << "the measurement stayed in force";

    const auto wav = controller->filing().current()->folder.getChildFile ("take-1-bar1.wav");
    const auto onDisk = yb::test::soxSamples (wav);
    ASSERT_EQ ((int) onDisk.size(), takeSamples);
    for (size_t i = 0; i < onDisk.size(); ++i)
        ASSERT_NEAR (onDisk[i], micSample ((juce::int64) i), 0.5 / 8388608.0) << "sample " << i;
}

TEST_F (TimingCheckTest, NothingIsStoredWhenTheArtistOrTheDeviceEndsTheTest)
{
    using Step = std::function<void (TimingCheckTest&, MainComponent&)>;
    const Step nothing = [] (TimingCheckTest&, MainComponent&) {};
    const Step artistStops = [] (TimingCheckTest&, MainComponent& c) { yb::test::click (c.view.timingSheet.secondary); };
    const Step deviceCloses = [] (TimingCheckTest&, MainComponent& c) { c.deviceManager.closeAudioDevice(); };
    const Step deviceRestarts = [] (TimingCheckTest&, MainComponent& c) {
        c.deviceManager.closeAudioDevice();
        EXPECT_EQ (yb::test::openManualDevice (c.deviceManager, rate, callbackSize, estimate), "");
    };
    const Step largerBlocks = [] (TimingCheckTest&, MainComponent& c) {
        EXPECT_EQ (yb::test::openManualDevice (c.deviceManager, rate, 2 * callbackSize, estimate), "");
    };

    struct Case
    {
        const char* name;
        Step beforeStart, midway, atTheEnd;
        bool failed;
    };
    const Case cases[] {
        { "the artist stops it midway", nothing, artistStops, nothing, false },
        { "the artist stops it as its last block plays", nothing, nothing, artistStops, false },
        { "no device", deviceCloses, nothing, nothing, true },
        { "the device goes away", nothing, deviceCloses, nothing, true },
        { "the device restarts as it was", nothing, deviceRestarts, nothing, true },
        { "the device restarts with larger blocks", nothing, largerBlocks, nothing, true },
        { "the device restarts just after the test", nothing, nothing, largerBlocks, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        played.clear();
        auto controller = controllerOnTheDevice();
        const auto device = controller->deviceKey();
        controller->settings.setValue (yb::settingsKeys::latencySamples, 777);
        controller->settings.setValue (yb::settingsKeys::latencyDevice, device);
        controller->settings.saveIfNeeded();

        c.beforeStart (*this, *controller);
        startCheck (*controller);
        play (*controller, testLength / 2, cable);
        c.midway (*this, *controller);
        // The rest in one go: the test's end and what follows it land
        // between two ticks.
        play (*controller, testLength / 2, cable, false);
        c.atTheEnd (*this, *controller);
        tick (*controller);
        tick (*controller);

        auto& sheet = controller->view.timingSheet;
        if (c.failed)
        {
            EXPECT_TRUE (sheet.isVisible());
            EXPECT_EQ (sheet.currentStep(), yb::LatencySheet::failed);
            EXPECT_EQ (controller->timingError, clickFailure);
        }
        else
        {
            EXPECT_FALSE (sheet.isVisible());
            EXPECT_EQ (controller->timingError, "");
        }
        EXPECT_EQ (storedSamples(), 777) << "the previous measurement stays";
        EXPECT_EQ (storedDevice(), device);
        EXPECT_FALSE (controller->engine.testRunning);
        EXPECT_FALSE (controller->engine.testDone);
    }
}

TEST_F (TimingCheckTest, ATestThatEndsAfterTheTicksJudgingIsNotShownAsASuccess)
{
    auto controller = controllerOnTheDevice();
    auto& sheet = controller->view.timingSheet;
    startCheck (*controller);
    tick (*controller); // the sheet sees the test running

    // The mic hears nothing, so the test fails; it ends after this tick has
    // judged and before its model is made.
    play (*controller, testLength, 0, false);
    ASSERT_TRUE (controller->engine.testDone);
    controller->updateView();
    EXPECT_EQ (sheet.currentStep(), yb::LatencySheet::running) << "not All set while the test is not yet judged";

    tick (*controller);
    EXPECT_EQ (sheet.currentStep(), yb::LatencySheet::failed);
    EXPECT_EQ (controller->timingError, clickFailure);
}

TEST_F (TimingCheckTest, AStoredRoundTripAppliesOnlyToItsDeviceAndOnlyWithinASecond)
{
    auto controller = controllerOnTheDevice();
    const auto device = controller->deviceKey();

    struct Case
    {
        int stored;
        juce::String for_;
        bool applies;
    };
    const Case cases[] {
        { 1234, device, true },
        { 0, device, true },
        { 48000, device, true },
        { 48001, device, false },
        { -1, device, false },
        { 1234, "Desk Headphones / Desk Mic / 48000 / 512", false },
        { 1234, "Desk Headphones / Other Mic / 48000 / 256", false },
    };

    for (const auto& c : cases)
    {
        controller->settings.setValue (yb::settingsKeys::latencySamples, c.stored);
        controller->settings.setValue (yb::settingsKeys::latencyDevice, c.for_);
        tick (*controller);
        EXPECT_EQ (controller->engine.latencySamples.load(), c.applies ? c.stored : estimate) << c.stored << " for " << c.for_;
        EXPECT_EQ (controller->timing().latencyMeasured, c.applies) << c.stored << " for " << c.for_;
    }

    // Switching devices falls back to the estimate; switching back finds the
    // measurement again.
    controller->settings.setValue (yb::settingsKeys::latencySamples, 1234);
    controller->settings.setValue (yb::settingsKeys::latencyDevice, device);
    ASSERT_EQ (yb::test::openManualDevice (controller->deviceManager, rate, 2 * callbackSize, estimate), "");
    tick (*controller);
    EXPECT_EQ (controller->engine.latencySamples.load(), estimate);
    ASSERT_EQ (yb::test::openManualDevice (controller->deviceManager, rate, callbackSize, estimate), "");
    tick (*controller);
    EXPECT_EQ (controller->engine.latencySamples.load(), 1234);
}
