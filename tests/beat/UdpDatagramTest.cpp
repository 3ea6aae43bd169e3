/*
 * Builds UDP datagrams with the yb::udp functions and checks them byte by byte, then feeds good
 * and damaged ones back through the parser. The beat tests share one helper that makes a fragment
 * with a 29-byte header, which single bytes can then spoil. The offsets are written out as plain
 * numbers, so a change of layout that writer and reader both follow still fails here.
 */
#include <gtest/gtest.h>

#include "beat/UdpDatagram.h"
#include "beat/BeatStream.h"
#include "protocol/MessageLimits.h"

namespace
{
const uint8_t* bytes (const juce::MemoryBlock& block) { return static_cast<const uint8_t*> (block.getData()); }

// The header takes 29 bytes, so the datagram is 29 + payloadSize long. The fragment only borrows
// the zeroed payload, which dies on return; the returned block holds its own bytes.
juce::MemoryBlock validBeat (int payloadSize, int index = 0, int count = 1)
{
    juce::MemoryBlock payload ((size_t) payloadSize, true);
    yb::udp::Fragment f;
    f.stream = 7;
    f.seq = -3;
    f.startSeq = 0x12345678;
    f.index = index;
    f.count = count;
    f.payload = bytes (payload);
    f.payloadSize = payloadSize;
    return yb::udp::makeBeat (juce::MemoryBlock ("ABCDEFGH", 8), f);
}
} // namespace

TEST (UdpDatagram, ReadsTheBeatFragmentFieldsLittleEndian)
{
    // 65535 fills both count bytes, so reading them as a signed 16-bit number would give -1.
    const auto datagram = validBeat (5, 2, 65535);
    ASSERT_EQ (datagram.getSize(), 34u);
    EXPECT_EQ (juce::String ((const char*) bytes (datagram), 4), "YBU1");

    const auto f = yb::udp::parseBeat (bytes (datagram), (int) datagram.getSize());
    ASSERT_TRUE (f.has_value());
    EXPECT_EQ (f->stream, 7);
    EXPECT_EQ (f->seq, -3);
    EXPECT_EQ (f->startSeq, 0x12345678);
    EXPECT_EQ (f->index, 2);
    EXPECT_EQ (f->count, 65535);
    EXPECT_EQ (f->payloadSize, 5);
    // The parsed payload points into the datagram, which must therefore outlive the fragment.
    EXPECT_EQ (f->payload, bytes (datagram) + 29);
    EXPECT_EQ (bytes (datagram)[17], 0xfd); // -3, low byte first
    EXPECT_EQ (bytes (datagram)[21], 0x78);
}

TEST (UdpDatagram, DropsMalformedBeatFragments)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock datagram;
        bool accepted;
    };

    auto wrongMagic = validBeat (10);
    wrongMagic[3] = '2';
    auto wrongType = validBeat (10);
    wrongType[4] = (char) yb::udp::Type::AskAgain;
    // The count is two bytes wide, at 27 and 28, and both must be cleared to make it 0.
    auto zeroCount = validBeat (10);
    zeroCount[27] = zeroCount[28] = 0;
    // The division rounds down, so this many full fragments fit the limit and one more exceeds it.
    // A count of fullFragments + 1 passes because its last fragment may be shorter and is left out
    // of the sum.
    const auto fullFragments = (int) (yb::messageSizeLimit / 1024); // of 1024 bytes in the largest message

    const Case cases[] = {
        { "header only, no payload", validBeat (0), true },
        { "largest accepted", validBeat (1229 - 29), true },
        { "1230 bytes", validBeat (1230 - 29), false },
        { "28 bytes", juce::MemoryBlock (validBeat (0).getData(), 28), false },
        { "12 bytes", juce::MemoryBlock (validBeat (0).getData(), 12), false },
        { "wrong magic", wrongMagic, false },
        { "wrong type", wrongType, false },
        { "count 0", zeroCount, false },
        { "index equal to count", validBeat (10, 3, 3), false },
        { "last index", validBeat (10, 2, 3), true },
        // Fragments of one size but for a shorter last one: count - 1 full
        // fragments must stay within the limit of one message.
        { "65535 fragments of 1200 bytes", validBeat (1200, 0, 65535), false },
        { "fragments that just reach the limit", validBeat (1024, 0, fullFragments + 1), true },
        { "one fragment more", validBeat (1024, 0, fullFragments + 2), false },
        { "the last of those", validBeat (1024, fullFragments + 1, fullFragments + 2), false },
        { "many empty fragments", validBeat (0, 0, 65535), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (yb::udp::parseBeat (bytes (c.datagram), (int) c.datagram.getSize()).has_value(), c.accepted);
    }

    EXPECT_FALSE (yb::udp::parseBeat (nullptr, 100).has_value());
}

TEST (UdpDatagram, WritesHellosProbesAndAskAgainInTheWireLayout)
{
    const juce::MemoryBlock ticket ("TICKET01", 8);

    const auto hello = yb::udp::makeHello (ticket, 1234.5, 0);
    ASSERT_EQ (hello.getSize(), 22u);
    EXPECT_EQ (bytes (hello)[4], 1);
    EXPECT_EQ (juce::MemoryBlock (bytes (hello) + 5, 8), ticket);
    EXPECT_EQ (yb::udp::readTime (bytes (hello), 22), 1234.5);
    EXPECT_EQ (bytes (hello)[21], 0);
    // The time is the 8 bytes from 13 to 20, so 21 bytes are the least that hold it.
    EXPECT_FALSE (yb::udp::readTime (bytes (hello), 20).has_value());

    const auto probe = yb::udp::makeProbe (ticket, -2.0);
    ASSERT_EQ (probe.getSize(), 21u);
    EXPECT_EQ (bytes (probe)[4], 5);

    std::vector<int32_t> seqs;
    for (int i = 0; i < 60; ++i)
        seqs.push_back (1000 + i);

    // Of the 60 numbers only 50 are written, starting with the first: 19 + 4 * 50 = 219 bytes.
    const auto ask = yb::udp::makeAskAgain (ticket, 0x01020304, seqs);
    ASSERT_EQ (ask.getSize(), 19u + 4u * 50u);
    EXPECT_EQ (bytes (ask)[4], 4);
    EXPECT_EQ (bytes (ask)[13], 0x04);
    EXPECT_EQ (bytes (ask)[17], 50);
    EXPECT_EQ (bytes (ask)[18], 0);
    EXPECT_EQ (bytes (ask)[19], 1000 & 0xff);
    EXPECT_EQ (bytes (ask)[20], 1000 >> 8);
    EXPECT_EQ (yb::udp::makeAskAgain (ticket, 1, {}).getSize(), 0u);

    // Works on a copy, so that ask stays as the reference: only bytes 5 to 12 may change.
    auto direct = ask;
    yb::udp::putToken (direct, juce::MemoryBlock ("DIRECT!!", 8));
    EXPECT_EQ (juce::MemoryBlock (bytes (direct) + 5, 8), juce::MemoryBlock ("DIRECT!!", 8));
    EXPECT_EQ (juce::MemoryBlock (bytes (direct) + 13, direct.getSize() - 13),
               juce::MemoryBlock (bytes (ask) + 13, ask.getSize() - 13));
}
