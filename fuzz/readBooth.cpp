// Fuzzes the reading of the service's description of a cloud session: any
// bytes must be refused or read without a crash or undefined behaviour, and a
// booth that comes out must keep what the reader promises.

#include "session/BoothLookup.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto booth = yb::readBooth (juce::MemoryBlock (data, size));
    if (! booth.has_value())
        return 0;

    if (booth->url.isEmpty() || booth->producer.length() > 60)
        __builtin_trap();

    if (booth->isAudio()
        && (! (booth->bpm > 0.0 && booth->bpm < 1000.0) || booth->numerator < 1 || booth->numerator > 64
            || booth->denominator < 1 || booth->denominator > 64))
        __builtin_trap();

    return 0;
}
