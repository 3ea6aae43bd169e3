// Fuzzes the reading of a cloud session's beat from an audio file: any bytes
// must be refused or read without a crash, an out-of-bounds access or
// undefined behaviour, and a beat that comes out must keep what the stored
// beat promises: one-second pieces at a real rate, from position 0 on, no
// longer than the longest beat.

#include "beat/StoredBeat.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto beat = yb::StoredBeat::fromAudio (juce::MemoryBlock (data, size), 120.0, 4, 4);
    if (! beat.has_value())
        return 0;

    const auto& pieces = beat->pieces();
    if (pieces.empty())
        __builtin_trap();

    int64_t next = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& p = pieces[i];
        const auto rate = p.sampleRate;
        const auto n = p.audio.getNumSamples();
        if (! (rate >= yb::StoredBeat::lowestRate && rate <= yb::StoredBeat::highestRate) || p.startSample != next
            || n < 1 || n > (int) rate || (i + 1 < pieces.size() && n != (int) rate) || p.audio.getNumChannels() != 2
            || beat->runEnd (i) != (int64_t) pieces.size() - 1)
            __builtin_trap();
        next += n;
    }

    if (next > yb::StoredBeat::mostSamples)
        __builtin_trap();

    // Playback from anywhere hands out what the pieces hold.
    for (const double ppq : { 0.0, 1.5, 1.0e6 })
        if (auto cursor = beat->find (ppq))
            while (auto piece = beat->next (*cursor, 4800))
                if (piece->audio.getNumSamples() < 1 || piece->audio.getNumSamples() > 4800)
                    __builtin_trap();

    return 0;
}
