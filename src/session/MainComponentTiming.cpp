// The timing check: starting and stopping the engine's test, judging what it
// recorded, and choosing the round trip the engine files takes by.

#include "session/MainComponent.h"

#include "calibration/LatencyMeasurement.h"

#include <utility>

namespace
{
juce::String failureText (bool claps)
{
    return claps ? "The timing check couldn't hear your claps. Clap louder, right on each click, and try again."
                 : "The timing check couldn't hear the clicks. Hold an earbud or earcup right against the mic, "
                   "or clap along instead.";
}
} // namespace

void MainComponent::startTiming (bool claps)
{
    timingError.clear();

    // Without a device nothing would ever play or record the test.
    if (deviceManager.getCurrentAudioDevice() == nullptr || ! engine.startTest (claps))
    {
        timingError = failureText (claps);
        return;
    }
    timingState.testDevice = deviceKey();
}

void MainComponent::stopTiming()
{
    engine.stopTest();
    // Should the audio thread finish the test before it sees the stop, what
    // it recorded is still not the artist's measurement.
    timingState.testDevice.clear();
}

void MainComponent::finishTest()
{
    // In this order: the audio thread sets testDone before it clears
    // testRunning, so a test seen neither running nor done ended without a
    // recording.
    const bool running = engine.testRunning;
    const bool done = engine.testDone;
    if (done)
        engine.testDone = false;

    if (timingState.testDevice.isEmpty() || (running && ! done))
        return;

    const auto startedOn = std::exchange (timingState.testDevice, {});
    const bool claps = engine.testClaps;

    // Not done: the device stopped or restarted under the test. Done on
    // another set-up than it started on: it measured neither.
    std::optional<int> roundTrip;
    if (done && startedOn == deviceKey())
        roundTrip = yb::roundTripOfTest (engine.testBuffer.getReadPointer (0), engine.testBuffer.getNumSamples(),
                                         engine.testPeriod, claps, engine.sampleRate);

    if (! roundTrip.has_value())
    {
        timingError = failureText (claps);
        return;
    }

    timingError.clear();
    settings.setValue (yb::settingsKeys::latencySamples, *roundTrip);
    settings.setValue (yb::settingsKeys::latencyDevice, startedOn);
    settings.saveIfNeeded();
}

void MainComponent::updateLatency()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || engine.testRunning || timingState.testDevice.isNotEmpty())
        return;

    timingState.latencyEstimate = device->getOutputLatencyInSamples() + device->getInputLatencyInSamples();

    // A round trip of more than a second is no headphone set-up's; such a
    // value came from a damaged settings file.
    const int stored = settings.getIntValue (yb::settingsKeys::latencySamples, 0);
    const bool plausible = stored >= 0 && stored <= (int) device->getCurrentSampleRate();
    timingState.latencyMeasured = plausible && settings.getValue (yb::settingsKeys::latencyDevice) == deviceKey();
    engine.latencySamples = timingState.latencyMeasured ? stored : timingState.latencyEstimate;
}

juce::String MainComponent::deviceKey() const
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return {};

    const auto setup = deviceManager.getAudioDeviceSetup();
    return setup.outputDeviceName + " / " + setup.inputDeviceName + " / " + juce::String ((int) setup.sampleRate)
           + " / " + juce::String (setup.bufferSize);
}
