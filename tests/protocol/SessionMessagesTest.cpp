/*
 * Checks the layout of the session messages and the limits their readers keep. Blocks come from
 * the serializers where the written form matters, and from the helpers where a reader has to face
 * something unusual, such as a text with no 0 byte at its end. The readers return an optional, so
 * a refused block is an empty result. For most limits the tests try the last accepted value and
 * the first refused one.
 */
#include <gtest/gtest.h>

#include "protocol/MessageTags.h"
#include "protocol/SessionMessages.h"

#include <cstring>

namespace
{
// Takes ints so that letters and numbers can stand in one list; each is cut down to one byte.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto byte = (char) v;
        block.append (&byte, 1);
    }
    return block;
}

// The tag, then raw text with no 0 byte after it.
juce::MemoryBlock unterminated (int32_t tag, const char* text)
{
    juce::MemoryOutputStream out;
    out.writeInt (tag);
    out.write (text, std::strlen (text));
    return out.getMemoryBlock();
}

// writeString ends each text with a 0 byte, so a text of n ASCII characters takes n + 1 bytes
// after the tag.
juce::MemoryBlock message (int32_t tag, std::initializer_list<juce::String> strings)
{
    juce::MemoryOutputStream out;
    out.writeInt (tag);
    for (const auto& s : strings)
        out.writeString (s);
    return out.getMemoryBlock();
}

// Growing adds zero bytes after the last text, which leaves the texts as they were. A refusal is
// then due to the size alone.
juce::MemoryBlock resized (juce::MemoryBlock block, size_t size)
{
    block.setSize (size, true);
    return block;
}
} // namespace

TEST (SessionMessages, TagsTravelAsLittleEndianInt32)
{
    const auto hello = yb::serializeHello ("ABCD2345");
    ASSERT_GE (hello.getSize(), 4u);
    // The low byte goes first, so a tag's letters appear reversed in the block: 0x5253544B spells
    // "RSTK" as a number and travels as "KTSR".
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (hello.getData()), 4), "IHSR");
    EXPECT_EQ (yb::tags::pack, 0x59424D31);
    EXPECT_EQ (yb::tags::trackState, 0x5253544B);
}

TEST (SessionMessages, HelloCarriesTheCleanedCode)
{
    const auto hello = yb::serializeHello ("abcd-2345 ");
    // The tag takes 4 bytes, the code without its dash and space takes 8, and the closing 0 byte
    // takes 1. That 0 is therefore at offset 12.
    ASSERT_EQ (hello.getSize(), 4u + 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (hello.getData()) + 4, 8), "ABCD2345");
    EXPECT_EQ (static_cast<const char*> (hello.getData())[12], 0);
}

// In "Jo\x1b" "e\x7f" the literal is split because a hex escape takes in every hex digit after it,
// and "e" is one.
TEST (SessionMessages, PeerNameIsTidiedBothWaysAndBounded)
{
    // The tab and the 0x01 are removed rather than replaced by a space, and the spaces at both
    // ends go too, which leaves "Mira".
    const auto written = yb::serialize (yb::PeerName { "  Mi\tra\x01 " });
    EXPECT_EQ (written, message (yb::tags::peerName, { "Mira" }));
    EXPECT_EQ (yb::deserializePeerName (written)->name, "Mira");

    // The reader tidies too: a peer may send control characters.
    EXPECT_EQ (yb::deserializePeerName (message (yb::tags::peerName, { "Jo\x1b" "e\x7f" }))->name, "Joe");
    // Malformed UTF-8 arrives as U+FFFD, never as bytes that break a String.
    EXPECT_EQ (yb::deserializePeerName (unterminated (yb::tags::peerName, "A\xff"))->name,
               "A" + juce::String::charToString (0xfffd));

    // 4 bytes of tag, 251 letters and the 0 byte make 256, the largest size accepted. One more
    // letter makes 257 and is refused.
    const auto longest = message (yb::tags::peerName, { juce::String::repeatedString ("a", 251) });
    ASSERT_EQ (longest.getSize(), 256u);
    EXPECT_TRUE (yb::deserializePeerName (longest));
    EXPECT_FALSE (yb::deserializePeerName (message (yb::tags::peerName, { juce::String::repeatedString ("a", 252) })));
    // The name "x" ends at its own 0 byte and would be fine; the 300 bytes of the block are what
    // gets it refused.
    EXPECT_FALSE (yb::deserializePeerName (resized (message (yb::tags::peerName, { "x" }), 300)));

    EXPECT_EQ (yb::deserializePeerName (message (yb::tags::peerName, { "" }))->name, "");
    EXPECT_FALSE (yb::deserializePeerName (bytes ({ 'I', 'A', 'S', 'R' })));   // 4 bytes: no room for a name
    EXPECT_FALSE (yb::deserializePeerName (message (yb::tags::projectInfo, { "Mira" })));
    // A name running to the end of the block without its 0 byte still reads.
    EXPECT_EQ (yb::deserializePeerName (unterminated (yb::tags::peerName, "Mira"))->name, "Mira");
}

TEST (SessionMessages, ProjectInfoNeedsAHexIdAndTidiesTheName)
{
    struct Case { juce::String id; juce::String name; bool valid; };
    // An id has 1 to 64 characters, each a hex digit of either case or a dash. It is returned as
    // sent, without changing case or removing dashes.
    const Case cases[] = {
        { "0f3a-99BC", "Night Drive", true },
        { juce::String::repeatedString ("a", 64), "x", true },
        { juce::String::repeatedString ("a", 65), "x", false },
        { "0f3g", "x", false }, // "g" is not hex
        { "", "Song", false },
        { "ab cd", "Song", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto read = yb::deserializeProjectInfo (message (yb::tags::projectInfo, { c.id, c.name }));
        ASSERT_EQ (read.has_value(), c.valid);
        if (c.valid)
            EXPECT_EQ (read->id, c.id);
    }

    // A name that is empty after tidying does not make the message invalid, unlike an empty id.
    EXPECT_EQ (yb::deserializeProjectInfo (message (yb::tags::projectInfo, { "ab", " \x01\x02 " }))->name, "");
    EXPECT_EQ (yb::deserializeProjectInfo (yb::serialize (yb::ProjectInfo { "ab", " Night\tDrive " }))->name, "NightDrive");

    // Size bounds: 6 to 512 bytes.
    EXPECT_TRUE (yb::deserializeProjectInfo (bytes ({ 'G', 'S', 'S', 'R', 'a', 0 })));
    // Without its 0 byte the same id makes a block of 5 bytes, one below the minimum.
    EXPECT_FALSE (yb::deserializeProjectInfo (unterminated (yb::tags::projectInfo, "a")));
    EXPECT_FALSE (yb::deserializeProjectInfo (resized (message (yb::tags::projectInfo, { "ab", "x" }), 513)));
    EXPECT_TRUE (yb::deserializeProjectInfo (resized (message (yb::tags::projectInfo, { "ab", "x" }), 512)));
}

TEST (SessionMessages, LoopInfoIsExactlyTwentyBytesOfFinitePositions)
{
    const yb::LoopInfo loop { 16.0, 8.5 };
    const auto block = yb::serialize (loop);
    // 4 bytes of tag and two doubles of 8 bytes each. Both values have exact binary forms, so
    // comparing them with == below is sound.
    ASSERT_EQ (block.getSize(), 20u);
    const auto read = yb::deserializeLoopInfo (block);
    ASSERT_TRUE (read);
    EXPECT_EQ (read->start, 16.0);
    EXPECT_EQ (read->length, 8.5);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The start may not be negative and the length may be at most 1000000, with that limit itself
    // accepted. NaN needs care in the reader, because any ordering comparison with it is false and
    // a plain "start < 0" would let it through.
    for (auto [start, length, valid] : { std::tuple { 0.0, 1000000.0, true }, { -0.5, 1.0, false },
                                         { 1.0, 1000000.5, false }, { nan, 1.0, false }, { 1.0, inf, false } })
        EXPECT_EQ (yb::deserializeLoopInfo (yb::serialize (yb::LoopInfo { start, length })).has_value(), valid)
            << start << " " << length;

    EXPECT_FALSE (yb::deserializeLoopInfo (resized (block, 21)));
    EXPECT_FALSE (yb::deserializeLoopInfo (resized (block, 19)));
}

TEST (SessionMessages, VoiceInviteChecksSchemeAndToken)
{
    struct Case { juce::String url; juce::String token; bool valid; };
    const Case cases[] = {
        { "wss://voice.example/room", "abc.DEF-123_x", true },
        { "ws://127.0.0.1:7880", "t", true },
        { "mumble://localhost:64738/Booth", "t", true },
        { "MUMBLE://localhost/Booth", "t", false },
        { "https://voice.example", "t", false },
        { "WSS://voice.example", "t", false },
        { "wss://" + juce::String::repeatedString ("a", 505), "t", true },  // 511 characters
        { "wss://" + juce::String::repeatedString ("a", 506), "t", false }, // 512
        { "wss://v", "", false },
        { "wss://v", "has space", false },
        { "wss://v", "a+b", false },
        { "wss://v", juce::String::repeatedString ("t", 4095), true },
        { "wss://v", juce::String::repeatedString ("t", 4096), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url.substring (0, 30) + " / " + c.token.substring (0, 20));
        const auto read = yb::deserializeVoiceInvite (yb::serialize (yb::VoiceInvite { c.url, c.token }));
        ASSERT_EQ (read.has_value(), c.valid);
        if (c.valid)
        {
            EXPECT_EQ (read->url, c.url);
            EXPECT_EQ (read->token, c.token);
        }
    }

    // The URL and token are good here, so the block's size of 8193 bytes is the reason for the
    // refusal.
    EXPECT_FALSE (yb::deserializeVoiceInvite (resized (yb::serialize (yb::VoiceInvite { "ws://v", "t" }), 8193)));
    EXPECT_FALSE (yb::deserializeVoiceInvite (message (yb::tags::voiceInvite, { "ws:/" })));
}

TEST (SessionMessages, ConnectionReportIsSixInt32InOrder)
{
    const auto block = yb::serialize (yb::ConnectionReport { 2, 35, 4, 1, 7, -1 });
    // 4 bytes of tag and six fields of 4 bytes each make 28.
    ASSERT_EQ (block.getSize(), 28u);

    // false makes the stream read from the block without copying it, so the block has to outlive
    // the stream.
    juce::MemoryInputStream in (block, false);
    EXPECT_EQ (in.readInt(), yb::tags::connectionReport);
    for (int expected : { 2, 35, 4, 1, 7, -1 })
        EXPECT_EQ (in.readInt(), expected);
}

TEST (SessionMessages, TagOfShortBlockIsZero)
{
    // Three bytes cannot hold a tag, and 0 is returned in place of reading past the end of the
    // block.
    EXPECT_EQ (yb::tagOf (bytes ({ 'I', 'H', 'S' })), 0);
    EXPECT_EQ (yb::tagOf (bytes ({ 'K', 'W', 'S', 'R' })), yb::tags::welcome);
}
