/*
 * Checks which blocks the readers of producer messages accept, and what they read from them. The
 * helpers write a block as a tag followed by raw fields, so a test can also build blocks that are
 * too short, too long or out of range. Each table names its rows and SCOPED_TRACE prints the name
 * of the row that failed. The flag, welcome, beat end and acknowledgement readers need an exact
 * size, while the check for the start of a beat looks at the tag and, for Opus, at one byte.
 */
#include <gtest/gtest.h>

#include "beat/OpusFixture.h"
#include "protocol/MessageTags.h"
#include "protocol/ProducerMessages.h"
#include "protocol/PieceMessages.h"
#include "protocol/PieceTestSupport.h"
#include "takes/TakeOutbox.h"

#include <limits>

// The outbox files an end of take under its own constant; an acknowledgement
// read with another one would never match it.
static_assert (yb::endOfTakeKey == yb::TakeOutbox::endOfTake);

namespace
{
// The tag, then the given bytes.
juce::MemoryBlock tagged (int32_t tag, std::initializer_list<uint8_t> bytes = {})
{
    juce::MemoryOutputStream out;
    // The tag takes four bytes, low byte first, so tagged (record, { 1 }) is a block of five
    // bytes.
    out.writeInt (tag);
    for (const auto byte : bytes)
        out.writeByte ((char) byte);
    return out.getMemoryBlock();
}

// Works on its own copy, so the caller's block keeps its size. A smaller size cuts the tail; a
// larger one adds zero bytes, as asked for by the second argument of setSize.
juce::MemoryBlock resized (juce::MemoryBlock block, size_t size)
{
    block.setSize (size, true);
    return block;
}

// Lays out 4 + 4 + 8 = 16 bytes: the tag at offset 0, the take at 4 and the key at 8. Nothing is
// checked here, so the tests can also write takes and keys that the reader must refuse.
juce::MemoryBlock takeAck (int32_t take, int64_t key)
{
    juce::MemoryOutputStream out;
    out.writeInt (yb::tags::takeAck);
    out.writeInt (take);
    out.writeInt64 (key);
    return out.getMemoryBlock();
}

// An Opus piece laid out field by field, with no packets.
juce::MemoryBlock opusPiece (uint8_t flags)
{
    return yb::test::rspoRaw (yb::test::Header {}, flags, yb::test::opusPreSkip, 0, {});
}

// An Opus piece of the given size whose only non-zero byte after the tag is
// at the given offset.
juce::MemoryBlock opusWithByteAt (size_t size, size_t offset)
{
    auto block = resized (tagged (yb::tags::opusPiece), size);
    // The offset must be below the size, since this write has no bounds check, and at least 4, or
    // it would change the tag.
    static_cast<uint8_t*> (block.getData())[offset] = 0x01;
    return block;
}
} // namespace

TEST (ProducerMessages, FlagIsExactlyTheTagAndOneByte)
{
    const auto record = yb::tags::record;
    // An empty optional means the block is refused, which is a different result from a flag that
    // reads as false.
    struct Case { const char* name; juce::MemoryBlock block; std::optional<bool> read; };
    const Case cases[] = {
        { "true", tagged (record, { 1 }), true },
        { "false", tagged (record, { 0 }), false },
        { "any non-zero byte is true", tagged (record, { 0x80 }), true },
        { "one byte short", tagged (record), std::nullopt },
        { "one byte long", tagged (record, { 1, 0 }), std::nullopt },
        { "another flag's tag", tagged (yb::tags::playbackAllowed, { 1 }), std::nullopt },
        { "tag cut short", resized (tagged (record), 3), std::nullopt },
        { "empty", {}, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (yb::readFlag (c.block, record), c.read);
    }

    // The same bytes were refused above when the record tag was asked for, so the tag passed in
    // decides.
    EXPECT_EQ (yb::readFlag (tagged (yb::tags::playbackAllowed, { 1 }), yb::tags::playbackAllowed), true);
}

TEST (ProducerMessages, WelcomeAndBeatEndHaveExactSizes)
{
    struct Case { const char* name; juce::MemoryBlock block; bool welcome; bool beatEnd; };
    const Case cases[] = {
        { "welcome", tagged (yb::tags::welcome), true, false },
        { "welcome with a byte after it", tagged (yb::tags::welcome, { 0 }), false, false },
        { "welcome cut short", resized (tagged (yb::tags::welcome), 3), false, false },
        { "beat ended", tagged (yb::tags::beatEnded, { 0 }), false, true },
        { "beat ended, its byte not read", tagged (yb::tags::beatEnded, { 0xff }), false, true },
        { "beat ended without its byte", tagged (yb::tags::beatEnded), false, false },
        { "beat ended, one byte long", tagged (yb::tags::beatEnded, { 0, 0 }), false, false },
        { "a flag message", tagged (yb::tags::record, { 1 }), false, false },
        { "hello", tagged (yb::tags::hello), false, false },
        { "empty", {}, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both checks run on each block, so one that also accepts the other's message fails here.
        EXPECT_EQ (yb::isWelcome (c.block), c.welcome);
        EXPECT_EQ (yb::isBeatEnd (c.block), c.beatEnd);
    }
}

TEST (ProducerMessages, TakeAckReadsTakeThenKey)
{
    constexpr auto maxKey = std::numeric_limits<int64_t>::max();
    constexpr auto maxTake = std::numeric_limits<int32_t>::max();
    struct Case { const char* name; juce::MemoryBlock block; std::optional<yb::TakeAck> read; };
    // Takes start at 1, and a negative key is refused unless it is endOfTakeKey. The row with
    // another tag grows 9 bytes to 16, which would read as take 3 and key 5: its size and fields
    // are good, so the tag alone must get it refused.
    const Case cases[] = {
        // Every byte distinct, so a field read from the wrong offset or in the wrong order shows.
        { "fields in order", takeAck (0x01020304, 0x1112131415161718), yb::TakeAck { 0x01020304, 0x1112131415161718 } },
        { "end of take", takeAck (7, yb::endOfTakeKey), yb::TakeAck { 7, yb::endOfTakeKey } },
        { "key 0", takeAck (1, 0), yb::TakeAck { 1, 0 } },
        { "largest take and key", takeAck (maxTake, maxKey), yb::TakeAck { maxTake, maxKey } },
        { "take 0", takeAck (0, 5), std::nullopt },
        { "negative take", takeAck (-1, 5), std::nullopt },
        { "key -2", takeAck (3, -2), std::nullopt },
        { "smallest key", takeAck (3, std::numeric_limits<int64_t>::min()), std::nullopt },
        { "one byte short", resized (takeAck (3, 5), 15), std::nullopt },
        { "one byte long", resized (takeAck (3, 5), 17), std::nullopt },
        { "another tag", resized (tagged (yb::tags::takeEnd, { 3, 0, 0, 0, 5 }), 16), std::nullopt },
        { "empty", {}, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = yb::readTakeAck (c.block);
        // Has to stop the test on a mismatch: the lines below read c.read whenever the reader gave
        // a value, and that is undefined for an empty optional.
        ASSERT_EQ (read.has_value(), c.read.has_value());
        if (read)
        {
            EXPECT_EQ (read->take, c.read->take);
            EXPECT_EQ (read->key, c.read->key);
        }
    }
}

TEST (ProducerMessages, BeatPiecesAreTheThreePieceTags)
{
    for (const auto tag : { yb::tags::piece, yb::tags::flacPiece, yb::tags::opusPiece })
        EXPECT_TRUE (yb::isBeatPiece (tag)) << tag;

    // 0 is in the list because tagOf gives 0 for a block too short to hold a tag.
    for (const auto tag : { yb::tags::beatEnded, yb::tags::beatRequest, yb::tags::welcome, yb::tags::takeAck, 0 })
        EXPECT_FALSE (yb::isBeatPiece (tag)) << tag;
}

TEST (ProducerMessages, BeatStartsAtWholePiecesAndOpusStreamStarts)
{
    const auto raw = yb::test::makePiece (2, 64);
    struct Case { const char* name; juce::MemoryBlock block; bool starts; };
    // The Opus flags byte is at offset 60, so 61 bytes is the smallest Opus block that can start a
    // beat. The rows with a single 0x01 byte put it at 60, where it counts, and at 59 and 61,
    // where it must not. With 0xff the start bit is set among others, and those do not stop it
    // from counting.
    const Case cases[] = {
        { "raw piece", yb::serialize (raw), true },
        { "FLAC piece", yb::serializeFlac (raw), true },
        // Whole pieces are not read here: the decoder refuses a broken one itself.
        { "raw tag alone", tagged (yb::tags::piece), true },
        { "Opus stream starts", opusPiece (yb::test::streamStarts), true },
        { "Opus stream starts and ends", opusPiece (yb::test::streamStarts | yb::test::streamEnds), true },
        { "Opus all flags", opusPiece (0xff), true },
        { "Opus continuation", opusPiece (yb::test::noFlags), false },
        { "Opus stream ends", opusPiece (yb::test::streamEnds), false },
        { "Opus flags byte is the last", opusWithByteAt (61, 60), true },
        { "Opus header without a flags byte", resized (opusPiece (yb::test::streamStarts), 60), false },
        { "Opus bit in the header's last byte", opusWithByteAt (61, 59), false },
        { "Opus bit in the byte after the flags", opusWithByteAt (62, 61), false },
        { "Opus tag alone", tagged (yb::tags::opusPiece), false },
        { "beat ended", tagged (yb::tags::beatEnded, { 1 }), false },
        { "welcome", tagged (yb::tags::welcome), false },
        { "empty", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (yb::startsBeat (c.block), c.starts);
    }
}
