#pragma once
// A stretch of audio with its musical position: the beat arrives in pieces and
// takes leave in pieces. A plain value; whoever holds it may use it.

#include <juce_audio_basics/juce_audio_basics.h>

namespace yb
{
struct Piece
{
    int32_t take = 0;         // take number for take pieces; 0 for the beat
    int64_t startSample = 0;  // first sample in the sender's sample timeline
    double ppq = 0.0;         // musical position of the first sample, quarter notes
    int32_t bar = 0;          // bar of the first sample, counted from 0
    double bpm = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> audio;
};
} // namespace yb
