/*
 * Builds the byte messages of a take: a piece or end message first, which numberedTakeMessage can
 * then wrap whole.
 */
#include "takes/TakeMessages.h"

#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"

namespace yb
{
juce::MemoryBlock takePieceMessage (const Piece& piece, bool flac)
{
    // An empty FLAC result falls through to the plain form below.
    if (flac)
        if (auto message = serializeFlac (piece); message.getSize() > 0)
            return message;
    return serialize (piece);
}

juce::MemoryBlock takeEndMessage (int32_t take, int32_t piecesSent)
{
    juce::MemoryOutputStream out (12);
    out.writeInt (tags::takeEnd);
    out.writeInt (take);
    out.writeInt (piecesSent);
    return out.getMemoryBlock();
}

juce::MemoryBlock numberedTakeMessage (int32_t takeId, int32_t sequence, const juce::MemoryBlock& inner)
{
    // Three 4-byte integers make the 12 bytes ahead of the inner message.
    juce::MemoryOutputStream out (12 + inner.getSize());
    out.writeInt (tags::numberedTake);
    out.writeInt (takeId);
    out.writeInt (sequence);
    out.write (inner.getData(), inner.getSize());
    return out.getMemoryBlock();
}
} // namespace yb
