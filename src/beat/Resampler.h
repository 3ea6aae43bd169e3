#pragma once
// Converts the beat's pieces, one stream at a time, to the audio device's rate
// with a Catmull-Rom cubic, so that consecutive pieces stay continuous in both
// sample position and ppq. One thread at a time (the producers, under beatLock).

#include "protocol/Piece.h"

#include <array>
#include <optional>
#include <vector>

namespace yb
{
class Resampler
{
public:
    // The piece in the target rate, or nothing when it yields no whole output
    // sample. A piece at the target rate (or without audio, or with a rate that
    // cannot be a real one) comes back unchanged.
    std::optional<Piece> process (const Piece& piece, double targetRate);

    bool primed = false;
    int64_t fromRate = 0;
    int64_t toRate = 0;
    int64_t nextPosition = 0;
    std::vector<std::array<float, 4>> history; // per channel, oldest first

private:
    void startStream (const Piece& piece);
    void keepHistory (const Piece& piece);
    Piece convert (const Piece& piece, int64_t first, int n) const;
};
} // namespace yb
