// Fuzzes the turning of FLAC bytes from the cloud into a take's WAV: any
// bytes must be refused or decoded without a crash, undefined behaviour or
// an allocation beyond what they can hold, and the half-written file never
// stays behind.

#include "cloud/TakeFlac.h"

#include <unistd.h>

namespace
{
juce::File target()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("yb-fuzz-flac-" + juce::String (::getpid()));
        f.createDirectory();
        return f;
    }();
    return folder.getChildFile ("take.wav");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto wav = target();
    const bool written = yb::flacToWav (juce::MemoryBlock (data, size), wav, {});

    if (yb::partFileFor (wav).exists() || written != wav.existsAsFile())
        __builtin_trap();

    wav.deleteFile();
    return 0;
}
