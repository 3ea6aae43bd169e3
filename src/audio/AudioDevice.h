#pragma once
// Opening the one audio device: microphone in (when permitted), two outputs
// for the headphones. Message thread only.

#include <juce_audio_devices/juce_audio_devices.h>

namespace yb
{
// The line shown when no output opened and nothing failed to say why: no
// headphones or speakers exist for the device type in use (a machine without
// a sound card, or JACK chosen while no server runs). The beat cannot play
// and takes cannot start until the artist picks an output.
inline constexpr const char* noOutputProblem =
    "No headphones or speakers are open, so the beat can't play: choose them in Mic & speakers.";

// (Re)opens the device from the state that the manager's createStateXml once
// produced (empty or unparsable: no saved state), falling back to the default
// device when the saved one cannot be opened. When the microphone cannot be
// opened, opens the outputs alone. Returns the line to show the artist about
// the audio device, empty when all went well, and noOutputProblem when
// nothing failed yet no output is open (the first device type is then made
// current if none was, so that the dialog opens on it). Quiets libjack first.
juce::String openAudioDevice (juce::AudioDeviceManager& manager, const juce::String& savedState, bool micAllowed);

// Linux: stops libjack from printing to the terminal. JUCE looks for a JACK
// server each time it scans its device types, and without one libjack writes
// "Cannot connect to server socket ... jack server is not running" to stderr
// at every look. What libjack prints is its own diagnostics: every failure
// the artist should hear of comes back from the call itself, as a status that
// JUCE turns into the device error text we show, and JUCE installs an error
// function of its own (silent outside its debug builds) as soon as a JACK
// device opens. The server is never started on our behalf (JUCE opens its
// clients with JackNoStartServer), and a running server, jackd or
// PipeWire's, is found and used as before. Done once, before the first scan;
// safe to call again, and does nothing where libjack is not installed.
// Elsewhere: nothing.
void quietJackMessages();
} // namespace yb
