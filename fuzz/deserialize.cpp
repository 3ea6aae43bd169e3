// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/PieceMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);

    // An accepted RSP2 holds every byte it was made of: writing it back must
    // give the same block.
    if (const auto piece = yb::deserialize (block))
        if (yb::serialize (*piece) != block)
            __builtin_trap();

    return 0;
}
