#pragma once
// Pieces and hand-made piece headers for the piece message tests.

#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"

namespace yb::test
{
// Sample values that 24 bits hold exactly, different in every channel.
inline float exactSample (int channel, int i)
{
    const int value = ((i * 7919 + channel * 104729) % 16000000) - 8000000;
    return (float) value / 8388608.0f;
}

inline Piece makePiece (int channels, int samples)
{
    Piece piece;
    piece.take = 3;
    piece.startSample = 1234567890123;
    piece.ppq = 17.5;
    piece.bar = 4;
    piece.bpm = 92.5;
    piece.numerator = 7;
    piece.denominator = 8;
    piece.sampleRate = 44100.0;
    piece.audio.setSize (channels, samples);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            piece.audio.setSample (channel, i, exactSample (channel, i));

    return piece;
}

// A header written field by field, so that a test can claim anything.
inline juce::MemoryBlock rawHeader (const PieceHeader& h)
{
    juce::MemoryOutputStream out;
    out.writeInt (h.tag);
    out.writeInt (h.take);
    out.writeInt64 (h.startSample);
    out.writeDouble (h.ppq);
    out.writeInt (h.bar);
    out.writeDouble (h.bpm);
    out.writeInt (h.numerator);
    out.writeInt (h.denominator);
    out.writeDouble (h.sampleRate);
    out.writeInt (h.channels);
    out.writeInt (h.samples);
    return out.getMemoryBlock();
}

inline PieceHeader headerFor (int32_t tag, int channels, int samples)
{
    PieceHeader h;
    h.tag = tag;
    h.channels = channels;
    h.samples = samples;
    return h;
}

inline juce::MemoryBlock joined (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append (second.getData(), second.getSize());
    return first;
}
} // namespace yb::test
