// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/SessionMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto project = yb::deserializeProjectInfo (juce::MemoryBlock (data, size)))
        if (project->id.isEmpty() || project->id.length() > 64 || ! project->id.containsOnly ("0123456789abcdefABCDEF-"))
            __builtin_trap();

    return 0;
}
