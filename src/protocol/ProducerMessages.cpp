/*
 * Recognises the producer's messages and reads the small ones. The checks look at the tag together
 * with an exact size or, for beat pieces, at the tag and at most the Opus flags byte, so no audio
 * is decoded here. Nothing is kept between calls.
 */
#include "protocol/ProducerMessages.h"

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "protocol/SessionMessages.h"

namespace yb
{
namespace
{
constexpr size_t flagMessageSize = 5;
constexpr size_t takeAckSize = 16;

// An Opus piece is the 60-byte header every piece shares, then its flags
// byte, whose lowest bit says the stream starts with this message.
constexpr size_t opusFlagsOffset = PieceHeader::size;
constexpr uint8_t opusStreamStarts = 0x01;
static_assert (opusFlagsOffset == 60);

uint8_t byteAt (const juce::MemoryBlock& block, size_t offset)
{
    return static_cast<const uint8_t*> (block.getData())[offset];
}

bool opensOpusStream (const juce::MemoryBlock& block)
{
    // The size test comes first: a block of exactly 60 bytes has no flags byte to read.
    return block.getSize() > opusFlagsOffset && (byteAt (block, opusFlagsOffset) & opusStreamStarts) != 0;
}
} // namespace

std::optional<bool> readFlag (const juce::MemoryBlock& block, int32_t tag)
{
    if (block.getSize() != flagMessageSize || tagOf (block) != tag)
        return std::nullopt;

    return byteAt (block, 4) != 0;
}

bool isWelcome (const juce::MemoryBlock& block)
{
    return block.getSize() == 4 && tagOf (block) == tags::welcome;
}

std::optional<TakeAck> readTakeAck (const juce::MemoryBlock& block)
{
    if (block.getSize() != takeAckSize || tagOf (block) != tags::takeAck)
        return std::nullopt;

    ByteReader in (block);
    in.skip (4);
    TakeAck ack;
    ack.take = in.readInt32();
    ack.key = in.readInt64();

    // Take 0 is refused, and endOfTakeKey is the lowest key accepted.
    if (ack.take <= 0 || ack.key < endOfTakeKey)
        return std::nullopt;

    return ack;
}

bool isBeatPiece (int32_t tag)
{
    return tag == tags::piece || tag == tags::flacPiece || tag == tags::opusPiece;
}

bool startsBeat (const juce::MemoryBlock& block)
{
    const auto tag = tagOf (block);

    // An Opus piece may continue an earlier stream, so only a flagged one starts a beat; the other
    // two kinds do so by tag alone.
    if (tag == tags::opusPiece)
        return opensOpusStream (block);

    return isBeatPiece (tag);
}

bool isBeatEnd (const juce::MemoryBlock& block)
{
    // The fifth byte must be there, but its value is not looked at.
    return block.getSize() == flagMessageSize && tagOf (block) == tags::beatEnded;
}
} // namespace yb
