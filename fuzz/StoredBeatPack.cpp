// Fuzzes the decoding of a cloud session's beat from a pack of beat
// messages: any bytes must be refused or decoded without a crash, an
// out-of-bounds access or undefined behaviour, and a beat that comes out must
// keep what the stored beat promises: pieces at real rates and possible
// positions, runs that agree with the pieces, and playback that ends.
//
// The input is a pack when it starts with the pack's magic; otherwise it is
// cut into chunks (a length byte each) that become the pack's messages, so
// that the decoder sees beat messages and not only a refused magic.

#include "beat/StoredBeat.h"
#include "protocol/MessagePack.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock packed (data, size);

    if (size < 4 || std::memcmp (data, "1MBY", 4) != 0)
    {
        std::vector<juce::MemoryBlock> messages;
        for (size_t at = 0; at < size;)
        {
            const auto length = std::min<size_t> (data[at] * 4u, size - at - 1);
            messages.emplace_back (data + at + 1, length);
            at += 1 + length;
        }
        packed = yb::packMessages (messages);
    }

    const auto beat = yb::StoredBeat::decode (packed);
    if (! beat.has_value())
        return 0;

    const auto& pieces = beat->pieces();
    double seconds = 0.0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& p = pieces[i];
        if (! (p.sampleRate >= yb::StoredBeat::lowestRate && p.sampleRate <= yb::StoredBeat::highestRate)
            || ! (std::abs (p.ppq) <= yb::StoredBeat::farthestPpq) || p.audio.getNumSamples() < 1
            || p.audio.getNumChannels() < 1 || p.audio.getNumChannels() > 2
            || beat->runEnd (i) < (int64_t) i || beat->runEnd (i) >= (int64_t) pieces.size()
            || (beat->continues (i) != (beat->runEnd (i) > (int64_t) i)))
            __builtin_trap();
        seconds += p.audio.getNumSamples() / p.sampleRate;
    }

    if (seconds > yb::StoredBeat::longestSeconds)
        __builtin_trap();

    // Playback from a few places ends, and never hands out an empty stretch.
    for (const double ppq : { -1.0, 0.0, 3.25, pieces.back().ppq })
    {
        auto cursor = beat->find (ppq);
        for (int steps = 0; cursor.has_value(); ++steps)
        {
            const auto piece = beat->next (*cursor, 960);
            if (! piece.has_value())
                break;
            if (piece->audio.getNumSamples() < 1 || steps > 100000000)
                __builtin_trap();
        }
    }

    return 0;
}
