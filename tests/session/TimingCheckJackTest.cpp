// The timing check behind a real audio server: a private JACK server on its
// dummy backend, the controller's device on it, and a cable from the
// headphones back to the microphone with a known delay. The artist's clicks
// on the sheet start the test; the round trip it stores is the cable's
// delay plus what JACK itself adds to the loop.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/JackLoop.h"
#include "support/JackServer.h"
#include "support/Studio.h"
#include "support/TempFolder.h"
#include "ui/ArtistViewTestSupport.h"

using yb::test::pumpUntil;

namespace
{
juce::String jackState (int rate, int period)
{
    return "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
           "audioDeviceRate=\""
           + juce::String (rate) + "\" audioDeviceBufferSize=\"" + juce::String (period) + "\"/>";
}

struct Loop
{
    int rate;
    int period;
};
} // namespace

TEST (TimingCheckJack, ClickTestMeasuresTheCableAndTheAudioServer)
{
    constexpr int cable = 1000;
    const Loop loops[] { { 44100, 256 }, { 44100, 1024 }, { 48000, 256 }, { 48000, 1024 } };

    for (const auto& loop : loops)
    {
        SCOPED_TRACE (juce::String (loop.rate) + " Hz, period " + juce::String (loop.period));
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        auto lap = [&] (const char* what) { std::cout << what << " " << juce::Time::getMillisecondCounterHiRes() - t0 << "\n"; };
        yb::test::JackServer jack { loop.rate, loop.period };
        ASSERT_TRUE (jack.started());
        lap ("jack");
        yb::test::TempFolder home;
        const auto settingsFile = home / "Yarrowby/Yarrowby Artist.settings";
        {
            yb::SettingsFile prepared (settingsFile);
            prepared.setValue (yb::settingsKeys::audioDevices, jackState (loop.rate, loop.period));
        }

        auto controller = std::make_unique<MainComponent> (
            MainComponent::Places { .settingsFile = settingsFile, .takesFolder = home / "Music/Yarrowby/My Takes" });
        auto* device = controller->deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        lap ("controller");

        yb::test::JackLoop wire ("yb-cable", cable);
        ASSERT_TRUE (wire.opened());
        ASSERT_TRUE (wire.connect ("JUCEJack:out_1", wire.inputName()));
        ASSERT_TRUE (wire.connect (wire.outputName(), "JUCEJack:in_1"));

        const auto ticks = controller->ticks();
        ASSERT_TRUE (pumpUntil ([&] { return controller->ticks() > ticks + 2; }, 2000));
        std::cout << "reported out " << device->getOutputLatencyInSamples() << " in "
                  << device->getInputLatencyInSamples() << " period " << wire.periodSize()
                  << " estimate " << controller->timing().latencyEstimate << " key "
                  << controller->deviceKey() << "\n";

        lap ("ticks");
        auto& view = controller->view;
        view.checkTimingButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return view.timingSheet.isVisible(); }, 1000));
        view.timingSheet.primary.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return view.timingSheet.currentStep() >= yb::LatencySheet::done; }, 10000));
        EXPECT_EQ (view.timingSheet.currentStep(), yb::LatencySheet::done) << controller->timingError;
        lap ("test");
        yb::SettingsFile reread (settingsFile);
        std::cout << "stored " << reread.getIntValue (yb::settingsKeys::latencySamples, -1) << " device "
                  << reread.getValue (yb::settingsKeys::latencyDevice) << "\n";
        controller = nullptr;
        lap ("destroyed");
    }
}
