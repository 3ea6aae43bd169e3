/*
 * Converts between Mumble's byte layouts and plain values, for the framed control messages and for
 * the voice packets. The readers take bytes from outside, check sizes before each access and
 * answer nullopt for what they refuse. Voice packets are built on the varint pair: readVarint
 * moves a shared position forward, so fields have to be read in wire order. No state is kept
 * between calls.
 */
#include "voice/MumbleWire.h"

#include <limits>

namespace yb::mumble
{
std::optional<MessageHeader> readMessageHeader (const uint8_t* bytes, size_t size)
{
    // Too few bytes and an oversized length both give nullopt, so a caller that must tell them
    // apart checks the size itself. The payload need not have arrived yet.
    if (size < headerBytes)
        return std::nullopt;

    MessageHeader header;
    header.type = static_cast<uint16_t> ((bytes[0] << 8) | bytes[1]);
    header.length = (static_cast<uint32_t> (bytes[2]) << 24) | (static_cast<uint32_t> (bytes[3]) << 16)
                  | (static_cast<uint32_t> (bytes[4]) << 8) | static_cast<uint32_t> (bytes[5]);

    if (header.length > maxMessageBytes)
        return std::nullopt;

    return header;
}

std::string frameMessage (MessageType type, const std::string& payload)
{
    const auto code = static_cast<uint16_t> (type);
    const auto length = static_cast<uint32_t> (payload.size());
    std::string out;
    out.reserve (headerBytes + payload.size());
    // Type and length go out high byte first, mirroring readMessageHeader.
    out.push_back (static_cast<char> (code >> 8));
    out.push_back (static_cast<char> (code & 0xff));

    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (static_cast<char> ((length >> shift) & 0xff));

    out += payload;
    return out;
}

namespace
{
// Big-endian value of `count` bytes at position, when they are there.
std::optional<uint64_t> readBytes (const uint8_t* bytes, size_t size, size_t& position, int count)
{
    // Subtracting avoids the overflow that position + count could have; it relies on position
    // never exceeding size, which the callers keep.
    if (size - position < static_cast<size_t> (count))
        return std::nullopt;

    uint64_t value = 0;

    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[position++];

    return value;
}
} // namespace

std::optional<int64_t> readVarint (const uint8_t* bytes, size_t size, size_t& position)
{
    if (position >= size)
        return std::nullopt;

    // The position moves on even if the rest turns out to be missing, so after nullopt it does not
    // point at the start of the value.
    const uint8_t first = bytes[position++];

    const auto withPrefix = [&] (uint64_t high, int extra) -> std::optional<int64_t>
    {
        const auto rest = readBytes (bytes, size, position, extra);

        if (! rest)
            return std::nullopt;

        // The first byte's payload bits go above the bytes that follow: 0x81 0x2c gives (1 << 8) |
        // 0x2c = 300.
        return static_cast<int64_t> ((high << (8 * extra)) | *rest);
    };

    if ((first & 0x80) == 0)
        return first & 0x7f;
    if ((first & 0xc0) == 0x80)
        return withPrefix (first & 0x3f, 1);
    if ((first & 0xe0) == 0xc0)
        return withPrefix (first & 0x1f, 2);
    if ((first & 0xf0) == 0xe0)
        return withPrefix (first & 0x0f, 3);

    // The top four bits are all set here; the next two choose the form, and the low two matter
    // only in the default case.
    switch (first & 0xfc)
    {
        case 0xf0: return withPrefix (0, 4);
        case 0xf4:
        {
            const auto value = readBytes (bytes, size, position, 8);
            // A value above the int64_t maximum comes out negative, which readServerVoicePacket
            // refuses for its fields.
            return value ? std::optional<int64_t> (static_cast<int64_t> (*value)) : std::nullopt;
        }
        case 0xf8:
        {
            // A negated varint; one level only, so a run of these bytes
            // cannot recurse deeply.
            if (position < size && (bytes[position] & 0xfc) == 0xf8)
                return std::nullopt;

            const auto inner = readVarint (bytes, size, position);
            // The smallest int64_t has no positive counterpart, so negating it would overflow.
            if (! inner || *inner == std::numeric_limits<int64_t>::min())
                return std::nullopt;

            return -*inner;
        }
        // First bytes 0xfc to 0xff hold small negatives inverted in their low two bits: 0xfc is -1
        // and 0xff is -4.
        default: return ~static_cast<int64_t> (first & 0x03);
    }
}

void appendVarint (std::string& out, uint64_t value)
{
    const auto put = [&] (uint64_t v, int count)
    {
        for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
            out.push_back (static_cast<char> ((v >> shift) & 0xff));
    };

    // Picks the shortest form. Each limit leaves the prefix bits clear, so they can be OR-ed in:
    // 300 becomes 0x812c, sent as 0x81 0x2c.
    if (value < 0x80)
        put (value, 1);
    else if (value < 0x4000)
        put (value | 0x8000, 2);
    else if (value < 0x200000)
        put (value | 0xc00000, 3);
    else if (value < 0x10000000)
        put (value | 0xe0000000, 4);
    else if (value <= 0xffffffffu)
    {
        out.push_back (static_cast<char> (0xf0));
        put (value, 4);
    }
    else
    {
        out.push_back (static_cast<char> (0xf4));
        put (value, 8);
    }
}

std::optional<VoicePacket> readServerVoicePacket (const uint8_t* bytes, size_t size)
{
    // The codec is in the top three bits of the first byte; the low five are ignored.
    if (size < 1 || (bytes[0] >> 5) != opusCodec)
        return std::nullopt;

    size_t position = 1;
    const auto session = readVarint (bytes, size, position);
    const auto sequence = readVarint (bytes, size, position);
    const auto length = readVarint (bytes, size, position);

    // The three reads can run before this check because a failed one still leaves position within
    // size.
    if (! session || ! sequence || ! length || *session < 0 || *session > 0xffffffffLL || *sequence < 0
        || *length < 0)
        return std::nullopt;

    VoicePacket packet;
    packet.session = static_cast<uint32_t> (*session);
    packet.sequence = static_cast<uint64_t> (*sequence);
    // The low 13 bits are the size and bit 13 marks the last packet: 0x2050 means 80 bytes and
    // last.
    packet.opusBytes = static_cast<size_t> (*length & 0x1fff);
    packet.last = (*length & 0x2000) != 0;

    // Refuses bits above those 14 and sizes beyond the bytes left. Bytes after the Opus data are
    // allowed and ignored.
    if (*length > 0x3fff || packet.opusBytes > size - position)
        return std::nullopt;

    // Points into the caller's buffer, so the packet is valid only as long as those bytes are.
    packet.opus = bytes + position;
    return packet;
}

std::string clientVoicePacket (uint64_t sequence, const uint8_t* opus, size_t opusBytes, bool last)
{
    std::string out;
    // Unlike the server's packet, this one has no session field: the sequence follows the first
    // byte directly.
    out.push_back (static_cast<char> (opusCodec << 5));
    appendVarint (out, sequence);
    appendVarint (out, (opusBytes & maxOpusBytes) | (last ? 0x2000u : 0u));
    out.append (reinterpret_cast<const char*> (opus), opusBytes & maxOpusBytes);
    return out;
}

bool frameWithinBounds (int sampleRate, int channels, int samplesPerChannel, size_t sampleCount)
{
    // The ranges are tested before the product, so negative values never reach the casts and the
    // product is at most 8 * 5760 = 46080.
    return sampleRate >= 8000 && sampleRate <= 192000 && channels >= 1 && channels <= 8
        && samplesPerChannel >= 1 && samplesPerChannel <= 5760
        && sampleCount == static_cast<size_t> (channels) * static_cast<size_t> (samplesPerChannel);
}
} // namespace yb::mumble
