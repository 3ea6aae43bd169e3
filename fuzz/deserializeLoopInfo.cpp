// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/SessionMessages.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);

    if (const auto loop = yb::deserializeLoopInfo (block))
    {
        const bool inRange = loop->start >= 0.0 && loop->start <= 1000000.0
                             && loop->length >= 0.0 && loop->length <= 1000000.0;

        if (! inRange || yb::serialize (*loop) != block)
            __builtin_trap();
    }

    return 0;
}
