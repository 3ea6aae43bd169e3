// What the producer sends: the welcome that opens the conversation, then the
// beat (MainComponentBeat.cpp) and the control and information messages.

#include "session/MainComponent.h"

#include "protocol/MessageTags.h"

namespace
{
// The producer's one-flag messages are exactly a tag and a bool byte.
std::optional<bool> flagMessage (const juce::MemoryBlock& block, int32_t tag)
{
    if (block.getSize() != 5 || yb::tagOf (block) != tag)
        return std::nullopt;

    return static_cast<const uint8_t*> (block.getData())[4] != 0;
}

bool isWelcome (const juce::MemoryBlock& block)
{
    return block.getSize() == 4 && yb::tagOf (block) == yb::tags::welcome;
}
} // namespace

void MainComponent::onMessage (const juce::MemoryBlock& block)
{
    if (producerHere)
    {
        fromProducer (block);
        return;
    }

    producerHere = isWelcome (block);
    sessionError = {};

    if (producerHere)
        sendToProducer (yb::serialize (yb::PeerName { artistName }));
}

void MainComponent::fromProducer (const juce::MemoryBlock& block)
{
    if (beatMessage (block, false))
        return;

    if (auto allowed = flagMessage (block, yb::tags::playbackAllowed))
        transportAllowed = *allowed;
    else if (auto name = yb::deserializePeerName (block))
        producerName = name->name;
    else if (auto loop = yb::deserializeLoopInfo (block))
    {
        loopStart = loop->start;
        loopLength = loop->length;
    }
    else if (auto tracks = yb::deserializeTrackState (block))
        trackState = *tracks;
}
