#pragma once
// Converts the beat's pieces, one stream at a time, to the audio device's rate
// with a Catmull-Rom cubic, so that consecutive pieces stay continuous in both
// sample position and ppq. One thread at a time (the producers, under beatLock).

#include "protocol/Piece.h"

#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace yb
{
class Resampler
{
public:
    // The piece in the target rate, or nothing when it yields no whole output
    // sample or more than `longest` per channel (then it is not made, and the
    // next piece starts a new stream). A piece at the target rate (or without
    // audio, or with a rate that cannot be a real one) comes back unchanged.
    std::optional<Piece> process (const Piece& piece, double targetRate, int longest = std::numeric_limits<int>::max());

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
