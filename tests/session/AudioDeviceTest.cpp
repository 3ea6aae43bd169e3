// The controller's audio device behind a real audio server (a private JACK
// server on its dummy backend): opening with and without the microphone,
// a saved device that is gone, and the choice being saved at once.

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"
#include "session/MainComponent.h"
#include "support/JackServer.h"
#include "support/ScopedEnvironment.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

namespace
{
juce::String jackState (const juce::String& output, int bufferSize = 256)
{
    return "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"" + output
           + "\" audioInputDeviceName=\"system\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\""
           + juce::String (bufferSize) + "\"/>";
}

class AudioDeviceTest : public ::testing::Test
{
protected:
    std::unique_ptr<MainComponent> startWith (const juce::String& savedState)
    {
        {
            yb::SettingsFile prepared (settingsFile());
            prepared.setValue (yb::settingsKeys::audioDevices, savedState);
        }
        return std::make_unique<MainComponent> (places());
    }

    juce::File settingsFile() const { return home / "Yarrowby/Yarrowby Artist.settings"; }
    MainComponent::Places places() const
    {
        return { .settingsFile = settingsFile(), .takesFolder = home / "Music/Yarrowby/My Takes" };
    }

    yb::test::JackServer jack { 48000, 256 };
    yb::test::TempFolder home;
};
} // namespace

TEST_F (AudioDeviceTest, OpensTheMicrophoneAndTwoOutputs)
{
    ASSERT_TRUE (jack.started());
    auto controller = startWith (jackState ("system"));

    auto* device = controller->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (controller->audioError, "");
    EXPECT_TRUE (controller->microphoneAllowed());
    EXPECT_EQ (controller->engine.sampleRate.load(), 48000.0) << "the engine was started by the device";
}

TEST_F (AudioDeviceTest, BlockedMicrophoneStillPlaysTheBeat)
{
    ASSERT_TRUE (jack.started());
    auto controller = startWith (jackState ("system"));

    controller->openAudio (false);

    auto* device = controller->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (controller->audioError, "Microphone blocked: allow it in System Settings > Privacy & Security > "
                                       "Microphone, then reopen the app.");
}

TEST_F (AudioDeviceTest, SavedDeviceThatIsGoneFallsBackWithoutAnError)
{
    ASSERT_TRUE (jack.started());
    auto controller = startWith (jackState ("headphones that were unplugged"));

    auto* device = controller->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (controller->audioError, "");
}

TEST_F (AudioDeviceTest, ChangedSetupIsSavedAtOnce)
{
    ASSERT_TRUE (jack.started());
    auto controller = startWith (jackState ("system"));

    // As the dialog would: the artist switches the microphone off.
    auto setup = controller->deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    controller->deviceManager.setAudioDeviceSetup (setup, true);

    // The change message arrives on the message thread; the file is written then.
    const auto saved = [&] {
        yb::SettingsFile reread (settingsFile());
        auto state = juce::parseXML (reread.getValue (yb::settingsKeys::audioDevices));
        return state != nullptr && state->getStringAttribute ("audioDeviceInChans") == "0";
    };
    ASSERT_TRUE (yb::test::pumpUntil (saved, 5000)) << settingsFile().loadFileAsString();

    // The next start opens the saved choice.
    controller = nullptr;
    controller = std::make_unique<MainComponent> (places());
    auto* device = controller->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
}

// No JACK server when the controller starts: nothing can play, and the
// problem line says so; a server started afterwards and chosen in the dialog
// answers it, and the line goes.
TEST (AudioDeviceLater, ChoosingAnOutputClearsTheMissingOutputLine)
{
    yb::test::TempFolder home;
    const auto settingsFile = home / "Yarrowby/Yarrowby Artist.settings";
    {
        yb::SettingsFile prepared (settingsFile);
        prepared.setValue (yb::settingsKeys::audioDevices, jackState ("system"));
    }
    yb::test::ScopedEnvironment env;
    env.set ("JACK_DEFAULT_SERVER", ("yb-none-" + juce::String (juce::Random::getSystemRandom().nextInt64())).toRawUTF8())
        .set ("JACK_NO_START_SERVER", "1");

    auto controller = std::make_unique<MainComponent> (
        MainComponent::Places { .settingsFile = settingsFile, .takesFolder = home / "Music/Yarrowby/My Takes" });
    if (controller->deviceManager.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "this machine has a sound card, so an output opened without JACK";
    ASSERT_EQ (controller->audioError, yb::noOutputProblem);

    yb::test::JackServer jack { 48000, 256 }; // points this process at itself
    ASSERT_TRUE (jack.started());

    // As the dialog does when the artist opens it again and picks the
    // server's ports: rescan, then set up the chosen devices.
    auto& manager = controller->deviceManager;
    manager.getCurrentDeviceTypeObject()->scanForDevices();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "system";
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    EXPECT_TRUE (yb::test::pumpUntil ([&] { return controller->audioError.isEmpty(); }, 5000))
        << controller->audioError;
    controller = nullptr; // closes its JACK client before the server goes
}
