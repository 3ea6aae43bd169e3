// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/PieceMessages.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);

    // An accepted RSP2 holds every byte it was made of: writing it back must
    // give the same block. Its position is one that casts and sums can take.
    if (const auto piece = yb::deserialize (block))
    {
        if (yb::serialize (*piece) != block)
            __builtin_trap();

        if (! (std::abs (piece->ppq) <= yb::PieceHeader::maxPpq)
            || piece->startSample < -yb::PieceHeader::maxStartSample
            || piece->startSample > yb::PieceHeader::maxStartSample)
            __builtin_trap();
    }

    return 0;
}
