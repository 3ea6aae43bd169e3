// Fuzzes the turning of a FLAC file from the cloud into a take's WAV: any
// bytes must be refused or decoded without a crash, undefined behaviour or
// an allocation beyond what they can hold, and the half-written file never
// stays behind.

#include "cloud/TakeFlac.h"

#include <unistd.h>

namespace
{
constexpr int mostBlocks = 16;

// libFuzzer ends through exit(), so the folder goes with the run.
struct Folder
{
    Folder()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("yb-fuzz-flac-" + juce::String (::getpid())))
    {
        file.createDirectory();
    }

    ~Folder() { file.deleteRecursively(); }

    juce::File file;
};

juce::File folder()
{
    static const Folder f;
    return f.file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The download lands in a file first, as the bytes do in the program.
    const auto flac = folder().getChildFile ("take.flac");
    const auto wav = folder().getChildFile ("take.wav");
    if (! flac.replaceWithData (data, size) && size > 0)
        __builtin_trap();

    // A header may claim minutes of audio that its few bytes decode to;
    // the program stops such a conversion when it quits, and so does this
    // after a few blocks, which leaves its cleanup to check.
    int blocks = 0;
    const bool written = yb::flacToWav (flac, wav, [&blocks] { return ++blocks <= mostBlocks; });

    if (yb::partFileFor (wav).exists() || written != wav.existsAsFile())
        __builtin_trap();

    wav.deleteFile();
    return 0;
}
