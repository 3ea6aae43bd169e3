#pragma once
// Piece messages: the 60-byte header shared by RSP2, RSPF and RSPO, the
// uncompressed piece (RSP2) and the FLAC piece (RSPF). Any thread: pure
// functions of their arguments.

#include "protocol/Piece.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
// A piece's fields as the header carries them, before any audio is read.
struct PieceHeader
{
    static constexpr size_t size = 60;
    static constexpr int maxChannels = 8;
    static constexpr int maxSamples = 11520000; // four minutes at 48 kHz
    // Ten million quarter notes are 58 days at 120 bpm, and every position
    // below this turns into a bar, a beat or a piece number without leaving
    // an int.
    static constexpr double maxPpq = 1.0e7;
    // Over ninety years at 384 kHz, and far enough inside int64 that a
    // position plus a length, a position converted between rates (at most
    // 48 times, 8 kHz to 384 kHz) and a position held in a double all stay
    // exact.
    static constexpr int64_t maxStartSample = int64_t { 1 } << 50;

    int32_t tag = 0;
    int32_t take = 0;
    int64_t startSample = 0;
    double ppq = 0.0;
    int32_t bar = 0;
    double bpm = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double sampleRate = 48000.0;
    int32_t channels = 0;
    int32_t samples = 0; // per channel
};

// Reads the header at the start of the block and checks its bounds: take at
// least 0, a ppq and a start sample within ± maxPpq and ± maxStartSample (so
// neither is NaN nor infinite), 1 to 8 channels, 0 to 11 520 000 samples, a
// sample rate of 8000 to 384000, a tempo above 0 and below 1000, and a time
// signature of 1 to 64 over 1 to 64. No value when the block is shorter than
// the header or a bound fails; the tag is returned, not checked.
std::optional<PieceHeader> readPieceHeader (const juce::MemoryBlock& block);

// A piece carrying the header's position and format, with no audio yet.
Piece pieceWithoutAudio (const PieceHeader& header);

// RSP2: the header, then every sample as a float, channel after channel.
juce::MemoryBlock serialize (const Piece& piece);
std::optional<Piece> deserialize (const juce::MemoryBlock& block);

// RSPF: the header, then a FLAC stream of 24-bit samples. An empty block when
// the encoder cannot be made or fails (a piece without channels, say).
juce::MemoryBlock serializeFlac (const Piece& piece);

// The FLAC stream must have exactly the header's channels and samples and
// decode without a single error; its own sample rate is not compared.
std::optional<Piece> deserializeFlac (const juce::MemoryBlock& block);
} // namespace yb
