#pragma once
// Builds beat fragments the way the producer's side cuts messages, for the
// beat transport tests.

#include "beat/UdpDatagram.h"

#include <vector>

namespace yb::test
{
struct BeatFragment
{
    juce::MemoryBlock datagram;
    int32_t seq = 0;
};

// A message of n bytes whose content depends on its number, so a mix-up shows.
inline juce::MemoryBlock beatMessage (int number, int size)
{
    juce::MemoryBlock message ((size_t) size);

    for (int i = 0; i < size; ++i)
        message[i] = (char) (uint8_t) (((uint32_t) number * 131u + (uint32_t) i * 7u) & 0xffu);

    return message;
}

// Cuts a message into fragments of at most chunk bytes, numbered from firstSeq.
inline std::vector<BeatFragment> cutMessage (const juce::MemoryBlock& message, int32_t stream, int32_t firstSeq,
                                             int32_t startSeq, int chunk = 1000,
                                             const juce::MemoryBlock& token = juce::MemoryBlock (8, true))
{
    std::vector<BeatFragment> fragments;
    const auto size = (int) message.getSize();
    const auto count = std::max (1, (size + chunk - 1) / chunk);

    for (int index = 0; index < count; ++index)
    {
        udp::Fragment f;
        f.stream = stream;
        f.seq = firstSeq + index;
        f.startSeq = startSeq;
        f.index = index;
        f.count = count;
        f.payload = static_cast<const uint8_t*> (message.getData()) + index * chunk;
        f.payloadSize = std::min (chunk, size - index * chunk);
        fragments.push_back ({ udp::makeBeat (token, f), f.seq });
    }

    return fragments;
}

inline udp::Fragment parsed (const BeatFragment& fragment)
{
    return *udp::parseBeat (static_cast<const uint8_t*> (fragment.datagram.getData()),
                            (int) fragment.datagram.getSize());
}
} // namespace yb::test
