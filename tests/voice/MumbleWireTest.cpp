/*
 * Checks the byte-level reading and writing of Mumble messages and voice packets, without any
 * connection. Varints come first, as session, sequence and length in a voice packet are built from
 * them. Where a writer exists, its output is fed back to the matching reader; hand-written bytes
 * cover the limits and the input that must be refused. Readers report refusal through an empty
 * optional, so each test looks at has_value() or compares with the expected value.
 */
#include <gtest/gtest.h>

#include "voice/MumbleWire.h"

#include <vector>

namespace
{
using namespace yb::mumble;

// Turns the string that the writers fill into unsigned bytes, so that it can be compared with a
// table row.
std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

TEST (MumbleWire, VarintsReadTheServersEncodingsAndRoundTrip)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        int64_t value;
    };

    // Rows sit on both sides of each change of length: 127 takes one byte and 128 two, 0x3fff two
    // and 0x4000 three. The last three are negative: 0xfc to 0xff hold the inverted value in their
    // low two bits, so 0xff is the inverse of 3, or -4, while 0xf8 negates the varint after it.
    const Case cases[] = {
        { { 0x00 }, 0 },
        { { 0x7f }, 127 },
        { { 0x80, 0x80 }, 128 },
        { { 0xbf, 0xff }, 0x3fff },
        { { 0xc0, 0x40, 0x00 }, 0x4000 },
        { { 0xdf, 0xff, 0xff }, 0x1fffff },
        { { 0xe0, 0x20, 0x00, 0x00 }, 0x200000 },
        { { 0xef, 0xff, 0xff, 0xff }, 0x0fffffff },
        { { 0xf0, 0x10, 0x00, 0x00, 0x00 }, 0x10000000 },
        { { 0xf0, 0xff, 0xff, 0xff, 0xff }, 0xffffffffLL },
        { { 0xf4, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00 }, 0x100000000LL },
        { { 0xfc }, -1 },
        { { 0xff }, -4 },
        { { 0xf8, 0x05 }, -5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        size_t position = 0;
        EXPECT_EQ (readVarint (c.bytes.data(), c.bytes.size(), position), c.value);
        // The position must end just behind the varint, as the next field is read from there.
        EXPECT_EQ (position, c.bytes.size());

        // appendVarint() takes an unsigned value, so the negative rows are only read. Comparing
        // the bytes also proves that the writer picks the same length as the table.
        if (c.value >= 0 && c.bytes[0] < 0xf8)
        {
            std::string written;
            appendVarint (written, (uint64_t) c.value);
            EXPECT_EQ (bytesOf (written), c.bytes);
        }

        // Every shorter prefix is too short, never read past its end.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut)
        {
            size_t at = 0;
            EXPECT_FALSE (readVarint (c.bytes.data(), cut, at).has_value()) << cut;
        }
    }

    // A negation inside a negation is refused although all its bytes are present, so the length is
    // not the reason.
    const std::vector<uint8_t> nested { 0xf8, 0xf8, 0x01 };
    size_t position = 0;
    EXPECT_FALSE (readVarint (nested.data(), nested.size(), position).has_value());
}

TEST (MumbleWire, MessageHeadersAreBoundedBeforeAnythingIsAllocated)
{
    // The header takes 6 bytes, two for the type and four for the length, so 300 bytes of payload
    // make 306. As 300 is 0x012c, two length bytes are non-zero and a wrong byte order would show.
    const auto framed = frameMessage (MessageType::userState, std::string (300, 'x'));
    ASSERT_EQ (framed.size(), 306u);
    const auto* bytes = reinterpret_cast<const uint8_t*> (framed.data());
    const auto header = readMessageHeader (bytes, framed.size());
    ASSERT_TRUE (header.has_value());
    EXPECT_EQ (header->type, 9);
    EXPECT_EQ (header->length, 300u);

    // The length is big-endian: 0x00040000, or 262144, is the largest accepted, and one more is
    // refused.
    const uint8_t atCap[] = { 0, 1, 0x00, 0x04, 0x00, 0x00 };
    const uint8_t overCap[] = { 0, 1, 0x00, 0x04, 0x00, 0x01 };
    const uint8_t huge[] = { 0, 1, 0xff, 0xff, 0xff, 0xff };
    EXPECT_TRUE (readMessageHeader (atCap, 6).has_value());
    EXPECT_FALSE (readMessageHeader (overCap, 6).has_value());
    EXPECT_FALSE (readMessageHeader (huge, 6).has_value());
    EXPECT_FALSE (readMessageHeader (huge, 5).has_value());
}

TEST (MumbleWire, VoicePacketsAreReadOnlyWhenWhole)
{
    // What the server relays: our packet with the sender's session after the first byte.
    const uint8_t opus[] = { 0x78, 0x01, 0x02, 0x03 };
    // Sequence 300 needs a two-byte varint, and so does session 4711 below, so the reader must
    // find each field by the length of the one before.
    const auto ours = clientVoicePacket (300, opus, sizeof (opus), true);
    std::string relayed = ours.substr (0, 1);
    appendVarint (relayed, 4711);
    relayed += ours.substr (1);

    const auto* bytes = reinterpret_cast<const uint8_t*> (relayed.data());
    const auto packet = readServerVoicePacket (bytes, relayed.size());
    ASSERT_TRUE (packet.has_value());
    EXPECT_EQ (packet->session, 4711u);
    EXPECT_EQ (packet->sequence, 300u);
    EXPECT_TRUE (packet->last);
    ASSERT_EQ (packet->opusBytes, sizeof (opus));
    EXPECT_EQ (std::vector<uint8_t> (packet->opus, packet->opus + packet->opusBytes),
               std::vector<uint8_t> (std::begin (opus), std::end (opus)));

    // Trailing bytes (a position) are allowed; a short payload is not.
    EXPECT_TRUE (readServerVoicePacket (bytes, relayed.size()).has_value());
    // One byte less leaves three of the four payload bytes that the length field announces.
    EXPECT_FALSE (readServerVoicePacket (bytes, relayed.size() - 1).has_value());

    // The rows for a wrong first byte or a negative field are otherwise complete: session 5,
    // sequence 1, length 1 and one payload byte. The session past 32 bits is 0x100000000, one more
    // than fits.
    const std::vector<std::vector<uint8_t>> refused = {
        {},
        { 0x80 },                                   // codec, no session
        { 0x80, 0x05 },                             // no sequence
        { 0x80, 0x05, 0x01 },                       // no length
        { 0x00, 0x05, 0x01, 0x01, 0xaa },           // CELT alpha
        { 0x20, 0x05, 0x01, 0x01, 0xaa },           // a ping
        { 0x80, 0xfc, 0x01, 0x01, 0xaa },           // negative session
        { 0x80, 0x05, 0xfc, 0x01, 0xaa },           // negative sequence
        { 0x80, 0xf4, 0, 0, 0, 1, 0, 0, 0, 0, 0x01, 0x01, 0xaa },  // session past 32 bits
        { 0x80, 0x05, 0x01, 0xc0, 0x40, 0x00, 0xaa },  // length field past its 14 bits
    };

    for (const auto& bad : refused)
        EXPECT_FALSE (readServerVoicePacket (bad.data(), bad.size()).has_value()) << bad.size();
}

TEST (MumbleWire, FramesOutsideTheBoundsAreRefused)
{
    struct Case
    {
        int rate, channels, perChannel;
        size_t samples;
        bool ok;
    };

    // Accepted are rates from 8000 to 192000, 1 to 8 channels and 1 to 5760 samples per channel,
    // with a total equal to channels times samples: 8 x 5760 is 46080. Nine channels with 4320
    // samples fail on the channel count alone, and two channels with 480 on the total.
    const Case cases[] = {
        { 48000, 1, 480, 480, true },       { 8000, 8, 5760, 46080, true },    { 192000, 2, 1, 2, true },
        { 0, 1, 480, 480, false },          { 7999, 1, 480, 480, false },      { 192001, 1, 480, 480, false },
        { 48000, 0, 480, 0, false },        { 48000, 9, 480, 4320, false },    { 48000, 1, 0, 0, false },
        { 48000, 1, 5761, 5761, false },    { 48000, 2, 480, 480, false },     { 48000, 1, -1, 0, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (frameWithinBounds (c.rate, c.channels, c.perChannel, c.samples), c.ok)
            << c.rate << " " << c.channels << " " << c.perChannel;
}
} // namespace
