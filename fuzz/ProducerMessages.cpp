// Fuzzes the readers of the producer's small messages on one input each: any
// bytes must be refused or read without a crash, an out-of-bounds access or
// undefined behaviour, and what is accepted must have the exact size and the
// bounds the reader promises.

#include "protocol/MessageTags.h"
#include "protocol/ProducerMessages.h"
#include "protocol/SessionMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);
    const auto tag = yb::tagOf (block);

    for (const auto flag : { yb::tags::flacTakes, yb::tags::numberedTakes, yb::tags::record, yb::tags::playbackAllowed })
        if (yb::readFlag (block, flag) && (size != 5 || tag != flag))
            __builtin_trap();

    if (yb::isWelcome (block) && size != 4)
        __builtin_trap();

    if (const auto ack = yb::readTakeAck (block))
        if (size != 16 || ack->take <= 0 || ack->key < yb::endOfTakeKey)
            __builtin_trap();

    if (yb::startsBeat (block) && ! yb::isBeatPiece (tag))
        __builtin_trap();

    if (yb::isBeatEnd (block) && (size != 5 || yb::isBeatPiece (tag)))
        __builtin_trap();

    return 0;
}
