// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/MessagePack.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // What unpacks packs again to the bytes it came from (anything after the
    // last message is ignored, so only that far).
    if (const auto messages = yb::unpackMessages (juce::MemoryBlock (data, size)))
    {
        const auto again = yb::packMessages (*messages);
        if (again.getSize() > size || std::memcmp (again.getData(), data, again.getSize()) != 0)
            __builtin_trap();
    }

    return 0;
}
