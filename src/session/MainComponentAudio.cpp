// The audio device: opening it with or without the microphone, remembering
// the artist's choice, following devices that go away and come back, and
// the "Mic & speakers" dialog.

#include "session/MainComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "audio/AudioDevice.h"
#include "ui/paper/Palette.h"

namespace
{
// Milliseconds between a changed device list and the followDevices() call it schedules.
constexpr int followDelayMs = 800;

// Empty when there is no saved state or it lacks the attribute; followDevices() then keeps the
// device in use.
juce::String deviceName (const juce::XmlElement* state, const char* attribute)
{
    return state != nullptr ? state->getStringAttribute (attribute) : juce::String();
}
} // namespace

void MainComponent::openAudio (bool allowed)
{
    micAllowed = allowed;
    audioError = yb::openAudioDevice (deviceManager, settings.getValue (yb::settingsKeys::audioDevices), allowed);
}

// Outputs first, then inputs, in one list; the caller compares it in order, so a mere reordering
// counts as a change too.
juce::StringArray MainComponent::currentDeviceNames()
{
    juce::StringArray names;

    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        names.addArray (type->getDeviceNames (false));
        names.addArray (type->getDeviceNames (true));
    }

    return names;
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Null until a device has been chosen explicitly; the stored choice then stays as it is.
    if (auto state = deviceManager.createStateXml())
    {
        settings.setValue (yb::settingsKeys::audioDevices, state->toString (juce::XmlElement::TextFormat().singleLine()));
        settings.saveIfNeeded();
    }

    // An output chosen in the dialog answers the line that asked for one.
    if (audioError == yb::noOutputProblem && deviceManager.getCurrentAudioDevice() != nullptr)
        audioError.clear();

    // Leaving before the list is stored matters: an empty deviceNames would make the next change
    // pass for the first look.
    if (deviceManager.getCurrentDeviceTypeObject() == nullptr)
        return;

    const auto names = currentDeviceNames();

    if (names == deviceNames)
        return;

    const bool firstLook = deviceNames.isEmpty();
    deviceNames = names;

    // The first change after start-up only learns the list.
    if (firstLook)
        return;

    juce::Timer::callAfterDelay (followDelayMs, [safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safe != nullptr)
            safe->followDevices();
    });
}

// Example: the saved headset is unplugged and the speakers take over; its name is not listed, so
// nothing is reopened. Plugged in again, it is listed and differs from the output in use, so
// openAudio() runs with the saved state.
void MainComponent::followDevices()
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return;

    const auto setup = deviceManager.getAudioDeviceSetup();
    const auto saved = juce::parseXML (settings.getValue (yb::settingsKeys::audioDevices));

    // With nothing saved, the system's default device is wanted. A name that isn't listed, an
    // empty one included, gives way to the device in use, which compares equal below.
    auto wanted = [&] (bool input, const char* attribute, const juce::String& inUse)
    {
        auto name = saved != nullptr ? deviceName (saved.get(), attribute)
                                     : type->getDeviceNames (input)[type->getDefaultDeviceIndex (input)];
        return type->getDeviceNames (input).contains (name) ? name : inUse;
    };

    const auto output = wanted (false, "audioOutputDeviceName", setup.outputDeviceName);
    const auto input = wanted (true, "audioInputDeviceName", setup.inputDeviceName);

    // A differing input counts only with the microphone allowed.
    if (output != setup.outputDeviceName || (micAllowed && input != setup.inputDeviceName))
        openAudio (micAllowed);
}

void MainComponent::showAudioSettings()
{
    // At most one input channel, exactly two outputs shown as a stereo pair, no MIDI. Choices act
    // on deviceManager directly, and changeListenerCallback() stores them.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 1, 2, 2,
                                                                          false, false, true, false);
    selector->setSize (520, 420);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = "Mic & speakers";
    options.dialogBackgroundColour = yb::paper::ground;
    options.componentToCentreAround = this;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
