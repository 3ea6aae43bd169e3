#pragma once
// Take pieces with a known signal, and the signal itself for checking files.

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"
#include "protocol/Piece.h"
#include "protocol/PieceMessages.h"

#include <vector>

namespace yb::test
{
// Sample i of the test signal, counted from the take's first sample: a
// pattern that repeats only every 2001 samples and stays well inside [-1, 1].
inline float signalAt (juce::int64 i)
{
    return (float) ((double) ((i * 7919) % 2001 - 1000) / 1000.0 * 0.9);
}

// A mono piece of n samples at 48 kHz and 120 bpm whose audio is the signal
// from sample index `first` on.
inline Piece takePiece (int32_t take, juce::int64 startSample, double ppq, int n, juce::int64 first = 0)
{
    Piece piece;
    piece.take = take;
    piece.startSample = startSample;
    piece.ppq = ppq;
    piece.bar = (int32_t) std::floor (ppq / 4.0 + 1.0e-6);
    piece.bpm = 120.0;
    piece.sampleRate = 48000.0;
    piece.audio.setSize (1, n);

    for (int i = 0; i < n; ++i)
        piece.audio.setSample (0, i, signalAt (first + i));

    return piece;
}

// The pieces of a take as the recorder handed them on, numbered or not.
inline std::vector<Piece> takePieces (const std::vector<juce::MemoryBlock>& messages)
{
    std::vector<Piece> pieces;
    for (auto message : messages)
    {
        if (ByteReader (message).readInt32() == tags::numberedTake)
            message = juce::MemoryBlock (static_cast<const char*> (message.getData()) + 12, message.getSize() - 12);

        if (auto piece = deserializeFlac (message))
            pieces.push_back (std::move (*piece));
        else if (auto raw = deserialize (message))
            pieces.push_back (std::move (*raw));
    }
    return pieces;
}

// 120 bpm at 48 kHz: a quarter note lasts 24000 samples.
inline constexpr int samplesPerBeat = 24000;
inline constexpr double beatsPerSample = 1.0 / samplesPerBeat;
} // namespace yb::test
