#pragma once
// Reads audio files with the sox tools, a reader independent of JUCE's.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace yb::test
{
// Standard output of a tool that exited with 0; nothing otherwise.
inline std::optional<juce::String> runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    const auto output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (30000) || process.getExitCode() != 0)
        return std::nullopt;

    return output.trim();
}

// One soxi field: "-s" samples, "-r" rate, "-c" channels, "-b" bits, "-e" encoding, "-t" type.
inline juce::String soxi (const juce::File& file, const juce::String& field)
{
    return runTool ({ "soxi", field, file.getFullPathName() }).value_or ("(unreadable)");
}

// The first channel's samples, scaled to [-1, 1).
inline std::vector<double> soxSamples (const juce::File& file)
{
    const auto raw = file.getSiblingFile (".sox-" + file.getFileName() + ".raw");
    std::vector<double> samples;

    if (runTool ({ "sox", file.getFullPathName(), "-t", "raw", "-e", "signed-integer", "-b", "32",
                   "-L", raw.getFullPathName(), "remix", "1" }))
    {
        juce::MemoryBlock bytes;
        raw.loadFileAsData (bytes);
        const auto* data = static_cast<const uint8_t*> (bytes.getData());

        for (size_t i = 0; i + 4 <= bytes.getSize(); i += 4)
            samples.push_back ((int32_t) juce::ByteOrder::littleEndianInt (data + i) / 2147483648.0);
    }

    raw.deleteFile();
    return samples;
}
} // namespace yb::test
