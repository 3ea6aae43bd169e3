/*
 * Turns raw bytes into checked fields and fields back into bytes, with both directions built on
 * one pair of little-endian helpers and one header writer. The readers go through readType first,
 * so nothing past the header is touched before the length and magic have been checked. The writers
 * append in exactly the order of the offsets the readers use, so a field moved on one side must
 * move on the other.
 */
#include "beat/UdpDatagram.h"

#include "protocol/MessageLimits.h"

#include <cstring>

namespace yb::udp
{
namespace
{
constexpr uint8_t magic[4] = { 'Y', 'B', 'U', '1' };

// Built up by shifts, so the result doesn't depend on the host's byte order or on the alignment of
// the address: bytes 02 01 give 258. The caller must have checked that sizeof (Value) bytes are
// there.
template <typename Value>
Value readLittle (const uint8_t* at)
{
    using Bits = std::conditional_t<sizeof (Value) == 8, uint64_t,
                                    std::conditional_t<sizeof (Value) == 4, uint32_t, uint16_t>>;
    Bits bits = 0;

    for (size_t i = 0; i < sizeof (Value); ++i)
        bits |= (Bits) ((Bits) at[i] << (8 * i));

    // Copying the bits is the defined way to turn an integer into a double; a cast would convert
    // the number instead.
    Value value;
    std::memcpy (&value, &bits, sizeof (Value));
    return value;
}

template <typename Value>
void writeLittle (juce::MemoryOutputStream& out, Value value)
{
    using Bits = std::conditional_t<sizeof (Value) == 8, uint64_t,
                                    std::conditional_t<sizeof (Value) == 4, uint32_t, uint16_t>>;
    Bits bits;
    std::memcpy (&bits, &value, sizeof (Value));

    for (size_t i = 0; i < sizeof (Value); ++i)
        out.writeByte ((char) (uint8_t) (bits >> (8 * i)));
}

void writeHeader (juce::MemoryOutputStream& out, Type type, const juce::MemoryBlock& token)
{
    out.write (magic, sizeof (magic));
    out.writeByte ((char) type);

    // Always writes tokenSize bytes, a short token filled up with zeros and a long one cut, so the
    // fields behind it keep their offsets.
    for (size_t i = 0; i < (size_t) tokenSize; ++i)
        out.writeByte (i < token.getSize() ? (char) token[i] : 0);
}
} // namespace

std::optional<uint8_t> readType (const uint8_t* data, int size)
{
    // The size is tested before memcmp, which would otherwise read past a short datagram.
    if (data == nullptr || size < headerSize || std::memcmp (data, magic, sizeof (magic)) != 0)
        return std::nullopt;

    return data[4];
}

std::optional<juce::MemoryBlock> readToken (const uint8_t* data, int size)
{
    if (! readType (data, size))
        return std::nullopt;

    return juce::MemoryBlock (data + 5, (size_t) tokenSize);
}

// Looks at the length but not at the type, so the caller must know that this type carries a clock
// reading.
std::optional<double> readTime (const uint8_t* data, int size)
{
    if (! readType (data, size) || size < timedSize)
        return std::nullopt;

    return readLittle<double> (data + headerSize);
}

std::optional<Fragment> parseBeat (const uint8_t* data, int size)
{
    const auto type = readType (data, size);

    // A fragment without payload (29 bytes) passes; the largest payload is 1229 - 29 = 1200 bytes.
    if (! type || *type != (uint8_t) Type::Beat || size < beatHeaderSize || size >= beatSizeLimit)
        return std::nullopt;

    Fragment fragment;
    fragment.stream = readLittle<int32_t> (data + 13);
    fragment.seq = readLittle<int32_t> (data + 17);
    fragment.startSeq = readLittle<int32_t> (data + 21);
    fragment.index = readLittle<uint16_t> (data + 25);
    fragment.count = readLittle<uint16_t> (data + 27);
    // Points into the caller's buffer; no bytes are copied.
    fragment.payload = data + beatHeaderSize;
    fragment.payloadSize = size - beatHeaderSize;

    if (fragment.count == 0 || fragment.index >= fragment.count)
        return std::nullopt;

    // A message is cut into fragments of one size but for a shorter last one,
    // so every fragment of a message within the limit has count - 1 times its
    // own size within it too. Up to 78 MB could be claimed otherwise.
    if ((size_t) (fragment.count - 1) * (size_t) fragment.payloadSize > messageSizeLimit)
        return std::nullopt;

    return fragment;
}

juce::MemoryBlock makeHello (const juce::MemoryBlock& ticket, double nowMs, uint8_t flags)
{
    juce::MemoryOutputStream out;
    writeHeader (out, Type::Hello, ticket);
    writeLittle (out, nowMs);
    out.writeByte ((char) flags);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeProbe (const juce::MemoryBlock& token, double nowMs)
{
    juce::MemoryOutputStream out;
    writeHeader (out, Type::Probe, token);
    writeLittle (out, nowMs);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeAskAgain (const juce::MemoryBlock& ticket, int32_t stream, const std::vector<int32_t>& seqs)
{
    if (seqs.empty())
        return {};

    // With 50 numbers the datagram is 13 + 4 + 2 + 50 * 4 = 219 bytes; numbers beyond those are
    // left out, so the front of the list goes first.
    const auto n = std::min ((int) seqs.size(), askLimit);
    juce::MemoryOutputStream out;
    writeHeader (out, Type::AskAgain, ticket);
    writeLittle (out, stream);
    writeLittle (out, (int16_t) n);

    for (int i = 0; i < n; ++i)
        writeLittle (out, seqs[(size_t) i]);

    return out.getMemoryBlock();
}

// Checks no limits: index and count are narrowed to 16 bits, and parseBeat refuses the result if
// the payload is over 1200 bytes.
juce::MemoryBlock makeBeat (const juce::MemoryBlock& token, const Fragment& fragment)
{
    juce::MemoryOutputStream out;
    writeHeader (out, Type::Beat, token);
    writeLittle (out, fragment.stream);
    writeLittle (out, fragment.seq);
    writeLittle (out, fragment.startSeq);
    writeLittle (out, (uint16_t) fragment.index);
    writeLittle (out, (uint16_t) fragment.count);

    if (fragment.payloadSize > 0)
        out.write (fragment.payload, (size_t) fragment.payloadSize);

    return out.getMemoryBlock();
}

// Overwrites in place, so the type and body stay as they were; a token of another size leaves the
// datagram untouched.
void putToken (juce::MemoryBlock& datagram, const juce::MemoryBlock& token)
{
    if (datagram.getSize() <= (size_t) headerSize || token.getSize() != (size_t) tokenSize)
        return;

    datagram.copyFrom (token.getData(), 5, (size_t) tokenSize);
}
} // namespace yb::udp
