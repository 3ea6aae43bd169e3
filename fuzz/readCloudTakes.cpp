// Fuzzes the reading of the cloud's listing of takes: any bytes must be
// refused or read without a crash or undefined behaviour, and every take that
// comes out must keep what the reader promises.

#include "base/Json.h"
#include "cloud/CloudTake.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = yb::parseJson (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
    if (! json.has_value())
        return 0;

    for (const auto& take : yb::readCloudTakes (json->getProperty ("takes", *json), {}))
        if (take.stem.isEmpty() || take.stem.containsAnyOf ("/\\") || take.stem.startsWithChar ('.')
            || take.take < 0 || take.startBar < 1 || take.startBar > yb::maxListedStartBar
            || ! std::isfinite (take.seconds) || take.seconds < 0.0 || ! std::isfinite (take.uploaded))
            __builtin_trap();

    return 0;
}
