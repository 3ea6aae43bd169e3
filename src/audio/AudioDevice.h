#pragma once
// Opening the one audio device: microphone in (when permitted), two outputs
// for the headphones. Message thread only.

#include <juce_audio_devices/juce_audio_devices.h>

namespace yb
{
// (Re)opens the device from the state that the manager's createStateXml once
// produced (empty or unparsable: no saved state), falling back to the default
// device when the saved one cannot be opened. When the microphone cannot be
// opened, opens the outputs alone. Returns the line to show the artist about
// the audio device, empty when all went well.
juce::String openAudioDevice (juce::AudioDeviceManager& manager, const juce::String& savedState, bool micAllowed);
} // namespace yb
