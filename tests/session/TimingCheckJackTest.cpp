// The timing check behind a real audio server: a private JACK server on its
// dummy backend, the controller's device on it with a cable client as its
// microphone, the cable carrying the headphones back to the mic with a known
// delay. The artist's clicks on the sheet start the test; the round trip it
// stores is the cable's delay plus what JACK reports for the device, which
// here is the one period JACK adds to a loop through a client.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/JackLoop.h"
#include "support/JackServer.h"
#include "support/Studio.h"
#include "support/TempFolder.h"
#include "ui/ArtistViewTestSupport.h"

#include <iostream>

using yb::test::pumpUntil;

namespace
{
constexpr int cableDelay = 1000;

juce::String jackState (int rate, int period)
{
    return "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"yb-cable\" "
           "audioDeviceRate=\""
           + juce::String (rate) + "\" audioDeviceBufferSize=\"" + juce::String (period) + "\"/>";
}

struct Measured
{
    int stored = -1;
    int reported = -1; // the device's output + input latency, as JACK reports them
};

// One click test through the sheet on a fresh server at this rate and period.
Measured measureThroughTheCable (int rate, int period)
{
    Measured result;
    yb::test::JackServer jack { rate, period };
    EXPECT_TRUE (jack.started());
    if (! jack.started())
        return result;

    // The cable is there before the device opens, as the mic it is.
    yb::test::JackLoop cable ("yb-cable", cableDelay);
    EXPECT_TRUE (cable.opened());
    EXPECT_EQ (cable.periodSize(), period);

    yb::test::TempFolder home;
    const auto settingsFile = home / "Yarrowby/Yarrowby Artist.settings";
    {
        yb::SettingsFile prepared (settingsFile);
        prepared.setValue (yb::settingsKeys::audioDevices, jackState (rate, period));
    }
    auto controller = std::make_unique<MainComponent> (
        MainComponent::Places { .settingsFile = settingsFile, .takesFolder = home / "Music/Yarrowby/My Takes" });
    EXPECT_EQ (controller->audioError, "");
    EXPECT_TRUE (cable.connect ("JUCEJack:out_1", cable.inputName()));

    const auto ticks = controller->ticks();
    EXPECT_TRUE (pumpUntil ([&] { return controller->ticks() > ticks; }, 2000));
    result.reported = controller->timing().latencyEstimate;
    EXPECT_EQ (controller->engine.latencySamples.load(), result.reported) << "the estimate until checked";

    auto& view = controller->view;
    yb::test::click (view.checkTimingButton);
    yb::test::click (view.timingSheet.primary);
    EXPECT_TRUE (pumpUntil ([&] { return view.timingSheet.currentStep() >= yb::LatencySheet::done; }, 10000));
    EXPECT_EQ (view.timingSheet.currentStep(), yb::LatencySheet::done) << controller->timingError;

    yb::SettingsFile saved (settingsFile);
    result.stored = saved.getIntValue (yb::settingsKeys::latencySamples, -1);
    EXPECT_EQ (saved.getValue (yb::settingsKeys::latencyDevice),
               "system / yb-cable / " + juce::String (rate) + " / " + juce::String (period));

    EXPECT_TRUE (pumpUntil ([&] { return controller->engine.latencySamples.load() == result.stored; }, 1000))
        << "the measurement replaces the estimate";
    EXPECT_TRUE (controller->timing().latencyMeasured);
    return result;
}

class TimingCheckJack : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (TimingCheckJack, ClickTestMeasuresTheCableAndWhatJackReports)
{
    const int rate = GetParam();
    const int periods[] { 256, 1024 };
    Measured measured[2];

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE ("period " + std::to_string (periods[i]));
        measured[i] = measureThroughTheCable (rate, periods[i]);
        ASSERT_GE (measured[i].stored, 0);

        // The onset rule finds a beep's echo where it reaches half its peak:
        // two samples after its start at both rates (at 48 kHz sample 2 is
        // half the peak to within float rounding, so 3 could come out).
        const int knownRoundTrip = cableDelay + measured[i].reported;
        const int error = measured[i].stored - knownRoundTrip;
        std::cout << "[ timing   ] " << rate << " Hz, period " << periods[i] << ": stored " << measured[i].stored
                  << " = cable " << cableDelay << " + JACK " << measured[i].reported << " + " << error << "\n";
        EXPECT_EQ (measured[i].reported, periods[i]) << "JACK reports the loop's own period";
        EXPECT_GE (error, -3);
        EXPECT_LE (error, 3);
        EXPECT_TRUE (error == 2 || (rate == 48000 && error == 3)) << error;
    }

    EXPECT_EQ (measured[1].stored - measured[0].stored, periods[1] - periods[0])
        << "a longer period lengthens the loop by exactly the difference";
}

INSTANTIATE_TEST_SUITE_P (Rates, TimingCheckJack, testing::Values (44100, 48000),
                          [] (const testing::TestParamInfo<int>& info) { return std::to_string (info.param); });
