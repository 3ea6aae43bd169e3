// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "base/Config.h"
#include "protocol/SessionMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto peer = yb::deserializePeerName (juce::MemoryBlock (data, size)))
        if (yb::tidyName (peer->name) != peer->name)
            __builtin_trap();

    return 0;
}
