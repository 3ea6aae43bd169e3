// Fuzzes the decoding of a downloaded take: whatever the bytes, decoding
// ends without a crash, undefined behaviour or an allocation the bytes do
// not account for, and a take that decodes keeps its promises: one channel,
// at most half an hour at the device's rate, every sample a number no
// louder than full scale allows the cubic to overshoot, one untimed stretch
// from 0.

#include "takes/TakeListen.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock bytes (data, size);

    for (const auto rate : { 48000.0, 44100.0 })
    {
        const auto listen = yb::decodeTake (bytes, rate);
        if (listen == nullptr)
            continue;

        const auto n = listen->audio.getNumSamples();
        if (listen->audio.getNumChannels() != 1 || n <= 0 || n > (int) (rate * yb::longestCloudTake)
            || listen->timed || listen->stretches.size() != 1 || listen->stretches[0].startSample != 0
            || listen->stretches[0].ppq != 0.0)
            __builtin_trap();

        for (int i = 0; i < n; ++i)
            if (! (std::abs (listen->audio.getSample (0, i)) <= 1.25f))
                __builtin_trap();
    }

    return 0;
}
