#include "protocol/MessagePack.h"

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"

namespace yb
{
namespace
{
constexpr uint32_t countLimit = 10000000;
constexpr uint32_t reserveLimit = 100000; // a count is only a claim until the lengths are read
} // namespace

juce::MemoryBlock packMessages (const std::vector<juce::MemoryBlock>& messages)
{
    size_t total = 8;
    for (const auto& message : messages)
        total += 4 + message.getSize();

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.preallocate (total);
        out.writeInt (tags::pack);
        out.writeInt ((int) messages.size());

        for (const auto& message : messages)
        {
            out.writeInt ((int) message.getSize());
            out.write (message.getData(), message.getSize());
        }
    }
    return block;
}

std::optional<std::vector<juce::MemoryBlock>> unpackMessages (const juce::MemoryBlock& block)
{
    if (block.getSize() < 8)
        return std::nullopt;

    ByteReader in (block);
    if (in.readInt32() != tags::pack)
        return std::nullopt;

    const auto count = (uint32_t) in.readInt32();
    if (count > countLimit)
        return std::nullopt;

    std::vector<juce::MemoryBlock> messages;
    messages.reserve (std::min (count, reserveLimit));

    for (uint32_t i = 0; i < count; ++i)
    {
        // A missing length would read as 0 and add empty messages that were
        // never written: a cut-off file is refused instead.
        if (in.remaining() < 4)
            return std::nullopt;

        const auto length = in.readInt32();
        if (length < 0 || (size_t) length > in.remaining())
            return std::nullopt;

        messages.emplace_back (in.current(), (size_t) length);
        in.skip ((size_t) length);
    }

    return messages;
}
} // namespace yb
