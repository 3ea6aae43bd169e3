// Opening the device when nothing can play: JUCE's own JACK device type with
// no server to find. The artist must be told, in words, where to go.

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"
#include "support/JackServer.h"
#include "support/ScopedEnvironment.h"

namespace
{
juce::String openWithJackOnly (juce::AudioDeviceManager& manager, bool micAllowed)
{
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (
        juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    // As saved after a session through a JACK server's own ports.
    return yb::openAudioDevice (manager,
                                "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                "audioInputDeviceName=\"system\"/>",
                                micAllowed);
}
} // namespace

TEST (AudioDevice, NoOutputToOpenIsSaidAndPointsToTheDialog)
{
    // A server name that no server has: libjack finds nothing and, told not
    // to, starts none.
    yb::test::ScopedEnvironment env;
    env.set ("JACK_DEFAULT_SERVER", ("yb-none-" + juce::String (juce::Random::getSystemRandom().nextInt64())).toRawUTF8())
        .set ("JACK_NO_START_SERVER", "1");

    for (const bool mic : { true, false })
    {
        SCOPED_TRACE (mic ? "microphone allowed" : "microphone blocked");
        juce::AudioDeviceManager manager;
        const auto problem = openWithJackOnly (manager, mic);

        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (problem, yb::noOutputProblem) << "not the microphone's line: without an output nothing plays";
        EXPECT_TRUE (problem.contains ("Mic & speakers"));
    }
}

TEST (AudioDevice, AnOpenOutputNeedsNoWord)
{
    yb::test::JackServer jack { 48000, 256 };
    ASSERT_TRUE (jack.started());

    juce::AudioDeviceManager manager;
    EXPECT_EQ (openWithJackOnly (manager, true), "");
    EXPECT_NE (manager.getCurrentAudioDevice(), nullptr);
}
