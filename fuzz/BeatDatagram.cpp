// Feeds arbitrary bytes to the beat datagram readers and, through them, to the
// reorder: the input is a run of datagrams, each preceded by a 2-byte length.
// Nothing may crash, the reorder's window must stay bounded however the
// sequence numbers jump, no message may outgrow the WebSocket's limit, and an
// old hole must never block delivery.

#include "beat/BeatReorder.h"
#include "protocol/MessageLimits.h"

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

        for (const auto& message : delivered)
            if (message.getSize() > yb::messageSizeLimit)
                std::abort();
        delivered.clear();

        if (reorder.waiting.size() > 0x201 || reorder.holes.size() > 0x201)
            std::abort();

        // Whatever the numbers, wrapped or not, a hole that blocks delivery
        // is given up once it is old.
        const auto blocking = reorder.holes.find ((uint32_t) reorder.nextSeq);
        if (blocking != reorder.holes.end() && now - blocking->second.noticedMs > 3000.0)
            std::abort();
    }

    return 0;
}
