/*
 * Answers an engine's questions about its device with constants, apart from the rate, which the
 * caller chooses. No audio passes through it: start() ignores the callback it is given, so the
 * blocks have to come from elsewhere, as from DeviceDriver in EngineDriver.h.
 */
#pragma once
// Just enough of an audio device for Engine::audioDeviceAboutToStart: a fixed
// rate, one input, two outputs, nothing running.

#include <juce_audio_devices/juce_audio_devices.h>

namespace yb::test
{
class FixedRateDevice : public juce::AudioIODevice
{
public:
    explicit FixedRateDevice (double r) : AudioIODevice ("test", "test"), deviceRate (r) {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "mic" }; }
    juce::Array<double> getAvailableSampleRates() override { return { deviceRate }; }
    // Agrees with blockSize in EngineDriver.h, the length of the blocks that DeviceDriver hands to
    // the engine.
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    // JUCE reads an empty string as success here, and a text as the error message.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return deviceRate; }
    int getCurrentBitDepth() override { return 32; }
    // A bit mask of channels: 3 is binary 11, so outputs 0 and 1 are active. The inputs' mask of 1
    // means channel 0 alone.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double deviceRate;
};
} // namespace yb::test
