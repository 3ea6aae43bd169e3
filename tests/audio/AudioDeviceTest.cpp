// Opening the device when nothing can play: JUCE's own JACK device type with
// no server to find. The artist must be told, in words, where to go.

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"
#include "support/JackServer.h"
#include "support/ScopedEnvironment.h"

namespace
{
// As saved after a session through a JACK server's own ports.
const char* const savedJack = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                              "audioInputDeviceName=\"system\"/>";

juce::String openWithJackOnly (juce::AudioDeviceManager& manager, bool micAllowed, const char* saved = savedJack)
{
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (
        juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    return yb::openAudioDevice (manager, saved, micAllowed);
}
} // namespace

TEST (AudioDevice, NoOutputToOpenIsSaidAndPointsToTheDialog)
{
    // A server name that no server has: libjack finds nothing and, told not
    // to, starts none.
    yb::test::ScopedEnvironment env;
    env.set ("JACK_DEFAULT_SERVER", ("yb-none-" + juce::String (juce::Random::getSystemRandom().nextInt64())).toRawUTF8())
        .set ("JACK_NO_START_SERVER", "1");

    struct Case
    {
        const char* what;
        bool mic;
        const char* saved;
    };
    const Case cases[] {
        { "saved JACK devices, microphone allowed", true, savedJack },
        { "saved JACK devices, microphone blocked", false, savedJack },
        { "a first start: nothing saved, so no type chosen yet", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioDeviceManager manager;
        const auto problem = openWithJackOnly (manager, c.mic, c.saved);

        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (problem, yb::noOutputProblem) << "not the microphone's line: without an output nothing plays";
        EXPECT_TRUE (problem.contains ("Mic & speakers"));
        EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK") << "the dialog opens on a type, not an empty box";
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
