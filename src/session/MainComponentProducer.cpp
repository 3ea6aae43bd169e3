// What the producer sends: the welcome that opens the conversation, then the
// beat (MainComponentBeat.cpp) and the control and information messages.

#include "session/MainComponent.h"

#include "protocol/ByteReader.h"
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

// The song question comes this long after the first welcome of a session
// unless the producer's project message comes first.
constexpr juce::uint32 songAskDelayMs = 3000;

struct Acknowledgement
{
    int32_t take = 0;
    int64_t key = 0;
};

// RSAK: the take and the key its message was queued under (-1 for an end of take).
std::optional<Acknowledgement> acknowledgement (const juce::MemoryBlock& block)
{
    if (block.getSize() != 16 || yb::tagOf (block) != yb::tags::takeAck)
        return std::nullopt;

    yb::ByteReader in (block);
    in.readInt32();
    const auto take = in.readInt32();
    const Acknowledgement ack { take, in.readInt64() };

    if (ack.take <= 0 || ack.key < yb::TakeOutbox::endOfTake)
        return std::nullopt;

    return ack;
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

    if (! producerHere)
        return;

    if (songAskDeadline == 0)
        songAskDeadline = juce::jmax (juce::Time::getMillisecondCounter() + songAskDelayMs, (juce::uint32) 1);

    sendToProducer (yb::serialize (yb::PeerName { artistName }));
    // Whatever the producer did not acknowledge before the link dropped goes again.
    outbox.reconnected();
}

void MainComponent::fromProducer (const juce::MemoryBlock& block)
{
    if (beatMessage (block, false))
        return;

    if (auto ack = acknowledgement (block))
        outbox.acknowledged (ack->take, ack->key);
    else if (flagMessage (block, yb::tags::flacTakes))
    {
        producerTakesFlac = true;
        outbox.producerAcknowledges();
    }
    else if (flagMessage (block, yb::tags::numberedTakes))
        producerNumbersTakes = true;
    else if (auto record = flagMessage (block, yb::tags::record))
    {
        if (engine.recording != *record)
            toggleRecording();
    }
    else if (auto allowed = flagMessage (block, yb::tags::playbackAllowed))
        transportAllowed = *allowed;
    else if (auto name = yb::deserializePeerName (block))
        producerName = name->name;
    else if (auto project = yb::deserializeProjectInfo (block))
        askSong ("p:" + project->id, project->name);
    else if (auto loop = yb::deserializeLoopInfo (block))
    {
        loopStart = loop->start;
        loopLength = loop->length;
    }
    else if (auto tracks = yb::deserializeTrackState (block))
    {
        trackState = *tracks;
        recordActivity();
    }
}
