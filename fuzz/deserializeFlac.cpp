// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/PieceMessages.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);

    if (const auto piece = yb::deserializeFlac (block))
    {
        const auto header = yb::readPieceHeader (block);
        const auto& audio = piece->audio;

        if (! header || audio.getNumChannels() != header->channels || audio.getNumSamples() != header->samples)
            __builtin_trap();

        if (! (std::abs (piece->ppq) <= yb::PieceHeader::maxPpq)
            || piece->startSample < -yb::PieceHeader::maxStartSample
            || piece->startSample > yb::PieceHeader::maxStartSample)
            __builtin_trap();

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! (std::abs (audio.getSample (channel, i)) <= 1.0f))
                    __builtin_trap();
    }

    return 0;
}
