/*
 * Turns captured blocks into pieces that end on grid lines, wherever the block edges fall.
 * addBlock() walks each block: open() stamps a piece and fixes its grid cell, samplesToGridLine()
 * says how much still fits, append() gathers samples and cut() hands them on. The open piece and
 * nextSample outlive the call, so a piece can span many blocks; after the last block the caller
 * has to call cut() to get the rest.
 */
#include "takes/PieceBuilder.h"

#include <algorithm>
#include <cmath>

namespace yb
{
namespace
{
// A position this close below a grid line counts as on it.
constexpr double gridTolerance = 1e-6;
} // namespace

PieceBuilder::PieceBuilder (double rate, int numChannels, double beats, OnPiece callback)
    : sampleRate (rate), pieceBeats (beats), onPiece (std::move (callback)),
      buffers ((size_t) std::max (0, numChannels))
{
}

void PieceBuilder::addBlock (const BlockInfo& info, const float* const* channels, int numSamples)
{
    if (! info.timed)
    {
        cut();
        return;
    }

    if (isOpen && info.samplePosition != nextSample)
        cut();

    // At 120 BPM and 48 kHz a sample is 1/24000 beat. With one-beat pieces, a 512-sample block
    // from ppq 0.99 gives 240 samples to the open piece, cuts, and starts the next with 272.
    const auto beatsPerSample = info.bpm / (sampleRate * 60.0);
    int d = 0;
    while (d < numSamples)
    {
        const auto position = info.ppq + d * beatsPerSample;
        if (! isOpen)
            open (info, d, position);

        const auto left = numSamples - d;
        auto remaining = samplesToGridLine (position, beatsPerSample);
        if (remaining <= 0.0)
        {
            // The position has passed the piece's line, as when ppq leaps while the samples run
            // on: cut, then reopen at the same d. An empty piece takes one sample instead, so the
            // loop advances.
            if (samplesInPiece > 0)
            {
                cut();
                continue;
            }
            remaining = 1.0;
        }

        // Compared as doubles so that a tiny tempo cannot overflow an int.
        const auto n = remaining < (double) left ? (int) remaining : left;
        append (channels, d, n);
        if (remaining <= (double) left)
            cut();
        d += n;
    }

    nextSample = info.samplePosition + numSamples;
}

void PieceBuilder::cut()
{
    if (isOpen && samplesInPiece > 0)
    {
        piece.audio.setSize ((int) buffers.size(), samplesInPiece);
        for (size_t c = 0; c < buffers.size(); ++c)
            piece.audio.copyFrom ((int) c, 0, buffers[c].data(), samplesInPiece);
        if (onPiece)
            onPiece (std::move (piece));
    }

    isOpen = false;
    samplesInPiece = 0;
    for (auto& buffer : buffers)
        buffer.clear();
}

void PieceBuilder::open (const BlockInfo& info, int offset, double position)
{
    piece = Piece {};
    piece.startSample = info.samplePosition + offset;
    piece.ppq = position;
    // ppq counts quarter notes: 6/8 gives bars of 3, and ppq 7.5 falls in bar 2, counted from 0.
    const auto barLength = info.numerator * 4.0 / info.denominator;
    piece.bar = (int32_t) std::floor (position / barLength + gridTolerance);
    piece.bpm = info.bpm;
    piece.numerator = info.numerator;
    piece.denominator = info.denominator;
    piece.sampleRate = sampleRate;
    pieceIndex = (int64_t) std::floor (position / pieceBeats + gridTolerance);
    isOpen = true;
}

double PieceBuilder::samplesToGridLine (double position, double beatsPerSample) const
{
    // Without the tolerance, rounding noise just above a whole number would add a sample past the
    // line.
    return std::ceil (((double) (pieceIndex + 1) * pieceBeats - position) / beatsPerSample - gridTolerance);
}

void PieceBuilder::append (const float* const* channels, int offset, int count)
{
    for (size_t c = 0; c < buffers.size(); ++c)
        buffers[c].insert (buffers[c].end(), channels[c] + offset, channels[c] + offset + count);
    samplesInPiece += count;
}
} // namespace yb
