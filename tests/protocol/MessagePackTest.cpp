/*
 * Checks the pack, a magic number and a count followed by each message as a 32-bit length and its
 * bytes. Good packs come from packMessages and go back through unpackMessages; broken ones are put
 * together int by int with header and followedBy, because the packer would not write them.
 */
#include <gtest/gtest.h>

#include "protocol/MessagePack.h"
#include "protocol/MessageTags.h"

#include <algorithm>
#include <cstring>

namespace
{
juce::MemoryBlock text (const char* s) { return { s, std::strlen (s) }; }

// MemoryBlock's own == hands memcmp a null pointer for empty blocks.
bool sameMessages (const std::vector<juce::MemoryBlock>& a, const std::vector<juce::MemoryBlock>& b)
{
    // The form with both end iterators also returns false when the two lists differ in length.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
    {
        return x.getSize() == y.getSize() && (x.isEmpty() || std::memcmp (x.getData(), y.getData(), x.getSize()) == 0);
    });
}

juce::MemoryBlock header (int32_t magic, int32_t count)
{
    juce::MemoryOutputStream out;
    out.writeInt (magic);
    out.writeInt (count);
    return out.getMemoryBlock();
}

juce::MemoryBlock followedBy (juce::MemoryBlock block, std::initializer_list<int32_t> ints)
{
    juce::MemoryOutputStream out (block, true);
    for (auto v : ints)
        out.writeInt (v);
    // The stream grows the block ahead of what is written, and flush trims it. Without it, the
    // returned block could carry spare bytes at its end.
    out.flush();
    return block;
}
} // namespace

TEST (MessagePack, PacksAndUnpacksInOrder)
{
    const std::vector<juce::MemoryBlock> messages { text ("first"), juce::MemoryBlock(), text ("third message") };
    const auto packed = yb::packMessages (messages);
    // 8 for the magic and count, 12 for three lengths, 18 for the texts: 38 bytes. The empty
    // message still costs its length.
    EXPECT_EQ (packed.getSize(), 8u + 3 * 4 + 5 + 0 + 13);
    EXPECT_EQ (static_cast<const uint8_t*> (packed.getData())[0], 0x31);

    const auto unpacked = yb::unpackMessages (packed);
    ASSERT_TRUE (unpacked);
    EXPECT_TRUE (sameMessages (*unpacked, messages));

    const auto none = yb::packMessages ({});
    EXPECT_EQ (none.getSize(), 8u);
    ASSERT_TRUE (yb::unpackMessages (none));
    EXPECT_TRUE (yb::unpackMessages (none)->empty());
}

TEST (MessagePack, IgnoresBytesAfterTheLastMessage)
{
    auto packed = yb::packMessages ({ text ("one") });
    packed.append ("junk", 4);
    const auto unpacked = yb::unpackMessages (packed);
    ASSERT_TRUE (unpacked);
    ASSERT_EQ (unpacked->size(), 1u);
    EXPECT_EQ ((*unpacked)[0], text ("one"));
}

TEST (MessagePack, RefusesBrokenPacks)
{
    auto truncated = yb::packMessages ({ text ("one"), text ("two") });
    // The second message still claims 3 bytes, but only 2 are left.
    truncated.setSize (truncated.getSize() - 1);

    // Several rows pass one check to reach a later one: { 5, 0 } asks for 5 bytes where 4 follow,
    // and a count of exactly ten million is within the limit but has no lengths behind it.
    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock (header (yb::tags::pack, 0).getData(), 7), // shorter than 8 bytes
        header (yb::tags::piece, 0),                          // wrong magic
        header (yb::tags::pack, 10000001),                    // more than ten million
        header (yb::tags::pack, -1),                          // a count taken as unsigned
        followedBy (header (yb::tags::pack, 1), { -1 }),      // negative length
        followedBy (header (yb::tags::pack, 1), { 5, 0 }),    // length past the end
        truncated,
        // Says two messages, ends cleanly after one: a cut-off file, not a
        // pack with an empty second message.
        followedBy (header (yb::tags::pack, 2), { 0 }),
        header (yb::tags::pack, 10000000),
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_FALSE (yb::unpackMessages (cases[i])) << "case " << i;
}
