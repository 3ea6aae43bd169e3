// Fuzzes the reader of the service's cloud file listing: any bytes must be
// refused or read without a crash or undefined behaviour, and what comes out
// holds only plain file names and times that are no later than this century.

#include "cloud/CloudNames.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto listing = yb::parseCloudListing (
        juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));

    if (! listing)
        return 0;

    if (listing->files.size() > (size_t) yb::mostCloudFiles || listing->deleted.size() > (size_t) yb::mostCloudFiles)
        __builtin_trap();

    for (const auto& [name, time] : listing->files)
        if (! yb::isPlainFileName (name) || time < 0 || time > (juce::int64) 1.0e14)
            __builtin_trap();

    return 0;
}
