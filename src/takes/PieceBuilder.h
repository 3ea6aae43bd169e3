#pragma once
// Cuts the recorded microphone stream into pieces of at most one grid cell
// (the controller uses one beat), each aligned to the producer's musical grid
// and stamped with where it was heard. Message thread only (the timer feeds it).

#include "audio/BlockQueue.h"
#include "protocol/Piece.h"

#include <functional>
#include <vector>

namespace yb
{
class PieceBuilder
{
public:
    // Receives each finished piece; it may move from it. Its `take` is left 0
    // for the receiver to set.
    using OnPiece = std::function<void (Piece&&)>;

    PieceBuilder (double sampleRate, int numChannels, double pieceBeats, OnPiece onPiece);

    // Appends one captured block. Calls onPiece for every piece the block
    // completes: at each grid line it crosses, when it does not continue the
    // previous block, and when it is untimed (which also drops nothing of it
    // into a piece).
    void addBlock (const BlockInfo& info, const float* const* channels, int numSamples);

    // Hands the open piece, if it holds any audio, to onPiece and closes it.
    void cut();

private:
    void open (const BlockInfo& info, int offset, double position);
    // Samples from `position` up to the open piece's next grid line.
    double samplesToGridLine (double position, double beatsPerSample) const;
    void append (const float* const* channels, int offset, int count);

    double sampleRate;
    double pieceBeats;
    OnPiece onPiece;
    std::vector<std::vector<float>> buffers;
    Piece piece;
    int64_t pieceIndex = 0;
    bool isOpen = false;
    int samplesInPiece = 0;
    int64_t nextSample = 0;
};
} // namespace yb
