#include "audio/AudioDevice.h"

namespace yb
{
juce::String openAudioDevice (juce::AudioDeviceManager& manager, const juce::String& savedState, bool micAllowed)
{
    const auto saved = juce::parseXML (savedState);
    juce::String problem;

    auto error = manager.initialise (micAllowed ? 1 : 0, 2, saved.get(), true);
    if (micAllowed && error.isNotEmpty())
    {
        problem = "Couldn't open the mic (" + error + "). Playing the beat without it.";
        error = manager.initialise (0, 2, saved.get(), true);
    }
    if (! micAllowed)
        problem = "Microphone blocked: allow it in System Settings > Privacy & Security > Microphone, "
                  "then reopen the app.";
    if (error.isNotEmpty())
        problem = "Audio device error: " + error;
    return problem;
}
} // namespace yb
