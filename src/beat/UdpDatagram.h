#pragma once
// The YBU1 datagram layout shared with the relay and the producer's machine:
// readers that never throw and writers for what this program sends. Any thread;
// no state.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace yb::udp
{
inline constexpr int headerSize = 13;     // magic, type, token
inline constexpr int tokenSize = 8;
inline constexpr int timedSize = 21;      // header and one clock reading
inline constexpr int readLimit = 1464;    // bytes read per datagram at most
inline constexpr int beatHeaderSize = 29; // header and the fragment fields
inline constexpr int beatSizeLimit = 1230;
inline constexpr int askLimit = 50;       // sequence numbers per ask-again

enum class Type : uint8_t
{
    Hello = 1,
    HelloEcho = 2,
    Beat = 3,
    AskAgain = 4,
    Probe = 5,
    ProbeReply = 6
};

// One beat fragment. Refers into the datagram it was read from and lives only
// while that datagram does.
struct Fragment
{
    int32_t stream = 0;
    int32_t seq = 0;
    int32_t startSeq = 0;
    int index = 0;
    int count = 0;
    const uint8_t* payload = nullptr;
    int payloadSize = 0;
};

// The type byte of a datagram longer than the header that starts with the magic.
std::optional<uint8_t> readType (const uint8_t* data, int size);

// Bytes 5 to 12: the ticket or the direct-path token.
std::optional<juce::MemoryBlock> readToken (const uint8_t* data, int size);

// The clock reading at offset 13 of a hello echo, probe or probe reply.
std::optional<double> readTime (const uint8_t* data, int size);

// A beat fragment, refused when its count and size claim a message beyond
// messageSizeLimit (the last fragment of a message may be shorter than the rest).
std::optional<Fragment> parseBeat (const uint8_t* data, int size);

juce::MemoryBlock makeHello (const juce::MemoryBlock& ticket, double nowMs, uint8_t flags);
juce::MemoryBlock makeProbe (const juce::MemoryBlock& token, double nowMs);

// At most askLimit numbers are written; an empty list gives an empty block.
juce::MemoryBlock makeAskAgain (const juce::MemoryBlock& ticket, int32_t stream, const std::vector<int32_t>& seqs);

// The producer's side of a beat fragment; the tests, benchmarks and fuzz seeds
// build their streams with it.
juce::MemoryBlock makeBeat (const juce::MemoryBlock& token, const Fragment& fragment);

// Bytes 5 to 12 replaced by an 8-byte token (the block must be longer than the header).
void putToken (juce::MemoryBlock& datagram, const juce::MemoryBlock& token);
} // namespace yb::udp
