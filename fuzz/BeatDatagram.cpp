// Feeds arbitrary bytes to the beat datagram readers and, through them, to the
// reorder: the input is a run of datagrams, each preceded by a 2-byte length.
// Nothing may crash, and the reorder's window must stay bounded however the
// sequence numbers jump.

#include "beat/BeatReorder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    yb::BeatReorder reorder;
    std::vector<juce::MemoryBlock> delivered;
    double now = 0.0;

    while (size >= 2)
    {
        const auto length = std::min<size_t> ((size_t) (data[0] | (data[1] << 8)), size - 2);
        const auto* datagram = data + 2;
        data += 2 + length;
        size -= 2 + length;

        yb::udp::readType (datagram, (int) length);
        yb::udp::readToken (datagram, (int) length);
        yb::udp::readTime (datagram, (int) length);

        if (const auto fragment = yb::udp::parseBeat (datagram, (int) length))
        {
            if (fragment->payloadSize != (int) length - yb::udp::beatHeaderSize || fragment->index >= fragment->count)
                std::abort();

            reorder.add (*fragment, now, delivered);
        }

        now += 700.0; // a few turns give up what blocks
        reorder.missing (now, 25.0, 3000.0, delivered);
        delivered.clear();

        if (reorder.waiting.size() > 0x201 || reorder.holes.size() > 0x201)
            std::abort();
    }

    return 0;
}
