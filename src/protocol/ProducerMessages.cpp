#include "protocol/ProducerMessages.h"

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"
#include "protocol/SessionMessages.h"

namespace yb
{
namespace
{
constexpr size_t opusFlagsOffset = 60;
constexpr uint8_t opusStreamStarts = 0x01;
} // namespace

std::optional<bool> readFlag (const juce::MemoryBlock& block, int32_t tag)
{
    if (block.getSize() != 5 || tagOf (block) != tag)
        return std::nullopt;

    return static_cast<const uint8_t*> (block.getData())[4] != 0;
}

bool isWelcome (const juce::MemoryBlock& block)
{
    return block.getSize() == 4 && tagOf (block) == tags::welcome;
}

std::optional<TakeAck> readTakeAck (const juce::MemoryBlock& block)
{
    if (block.getSize() != 16 || tagOf (block) != tags::takeAck)
        return std::nullopt;

    ByteReader in (block);
    in.readInt32();
    const auto take = in.readInt32();
    const TakeAck ack { take, in.readInt64() };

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
    if (tagOf (block) != tags::opusPiece)
        return true;

    return block.getSize() > opusFlagsOffset
           && (static_cast<const uint8_t*> (block.getData())[opusFlagsOffset] & opusStreamStarts) != 0;
}

bool isBeatEnd (const juce::MemoryBlock& block)
{
    return block.getSize() == 5 && tagOf (block) == tags::beatEnded;
}
} // namespace yb
