#pragma once
// An audio device that never runs on its own: the test calls the engine a
// block at a time, as RecordingRig does, while the controller's device
// manager holds a device with known names, rate, block size and reported
// latencies. Closing it, or opening it with another block size, stops and
// starts it the way a real device's restart does.

#include <juce_audio_devices/juce_audio_devices.h>

namespace yb::test
{
class ManualDevice : public juce::AudioIODevice
{
public:
    ManualDevice (const juce::String& output, const juce::String& input, double r, int reported)
        : AudioIODevice (output, "Manual"), inputName (input), rate (r), reportedLatency (reported)
    {
    }

    ~ManualDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "mic" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int size) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        bufferSize = size > 0 ? size : 256;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    // The estimate the device gives of its round trip, half on each side.
    int getOutputLatencyInSamples() override { return reportedLatency / 2; }
    int getInputLatencyInSamples() override { return reportedLatency - reportedLatency / 2; }

private:
    juce::String inputName;
    double rate;
    int reportedLatency;
    int bufferSize = 256;
    bool opened = false;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class ManualDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* output = "Desk Headphones";
    static constexpr const char* input = "Desk Mic";

    ManualDeviceType (double r, int reported) : AudioIODeviceType ("Manual"), rate (r), reportedLatency (reported) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return { wantInputNames ? input : output };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        return new ManualDevice (outputName, inputName, rate, reportedLatency);
    }

private:
    double rate;
    int reportedLatency;
};

// Opens the manual device in the manager, with the microphone and two
// outputs, at the given block size; the manager starts its callbacks on it.
inline juce::String openManualDevice (juce::AudioDeviceManager& manager, double rate, int blockSize,
                                      int reportedLatency = 0)
{
    if (manager.getCurrentDeviceTypeObject() == nullptr
        || manager.getCurrentDeviceTypeObject()->getTypeName() != "Manual")
    {
        manager.addAudioDeviceType (std::make_unique<ManualDeviceType> (rate, reportedLatency));
        manager.setCurrentAudioDeviceType ("Manual", true);
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = ManualDeviceType::output;
    setup.inputDeviceName = ManualDeviceType::input;
    setup.sampleRate = rate;
    setup.bufferSize = blockSize;
    setup.inputChannels = 1;
    setup.outputChannels = 3;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace yb::test
