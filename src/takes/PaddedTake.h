#pragma once
// The second copy of a take that a cloud session of kind audio needs: FLAC
// part files (1 channel, 24-bit) whose first sample is position 0 of the beat,
// padded with silence up to the take. Message thread only.

#include "protocol/Piece.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace yb
{
class PaddedTake
{
public:
    // fileFor names part n, counted from 1.
    PaddedTake (double sampleRate, std::function<juce::File (int)> fileFor);

    PaddedTake (const PaddedTake&) = delete;
    PaddedTake& operator= (const PaddedTake&) = delete;

    // Appends the first channel of a piece from position 0 on; a piece that
    // starts before what the open part holds (the beat went back) opens a new
    // part. False when the piece could not be stored.
    bool add (const Piece& piece);

    // Closes the open part and opens the next one. False when it cannot be
    // opened; the part number is then tried again by the next call.
    bool open();

    // Closes the open part (completing its file).
    void close();

    // Closes the open part and renames every part by dropping its last
    // extension ("x-1.flac.partial" becomes "x-1.flac"), never replacing a
    // file. Returns the final names of the parts renamed.
    std::vector<juce::File> complete();

    // Every part opened, in order.
    const std::vector<juce::File>& files() const { return parts; }

private:
    bool writeSilence (juce::int64 count);

    double sampleRate;
    std::function<juce::File (int)> fileFor;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 writePosition = 0;
    std::vector<juce::File> parts;
    juce::AudioBuffer<float> silence;
};
} // namespace yb
