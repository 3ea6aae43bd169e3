// Fuzzes the reading of a sidecar downloaded from the cloud and its
// comparison with another: any bytes must be refused or read as an object,
// and a sidecar is always the same recording as itself.

#include "cloud/CloudNames.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto sidecar = yb::parseSidecar (juce::MemoryBlock (data, size));

    if (! sidecar)
        return 0;

    if (! sidecar->isObject() || ! yb::sameRecording (*sidecar, *sidecar))
        __builtin_trap();

    return 0;
}
