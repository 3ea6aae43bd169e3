// What the producer sends: the welcome that opens the conversation, then the
// beat (MainComponentBeat.cpp) and the control and information messages,
// each dispatched on its tag to the one reader that knows its layout.

#include "session/MainComponent.h"

#include "protocol/MessageTags.h"
#include "protocol/ProducerMessages.h"
#include "protocol/SessionMessages.h"

void MainComponent::onMessage (const juce::MemoryBlock& block)
{
    if (producerHere)
    {
        fromProducer (block);
        return;
    }

    producerHere = yb::isWelcome (block);
    live.sessionError = {};

    if (! producerHere)
        return;

    songs.welcomed (juce::Time::getMillisecondCounter());

    sendToProducer (yb::serialize (yb::PeerName { artistName }));
    // Whatever the producer did not acknowledge before the link dropped goes again.
    takes.outbox().reconnected();
}

void MainComponent::fromProducer (const juce::MemoryBlock& block)
{
    if (beatMessage (block, false))
        return;

    const auto tag = yb::tagOf (block);

    switch (tag)
    {
        case yb::tags::takeAck:
            if (auto ack = yb::readTakeAck (block))
                takes.outbox().acknowledged (ack->take, ack->key);
            break;

        case yb::tags::flacTakes:
            if (yb::readFlag (block, tag))
                takes.producerAcceptsFlac();
            break;

        case yb::tags::numberedTakes:
            if (yb::readFlag (block, tag))
                takes.producerAcceptsNumbers();
            break;

        case yb::tags::record:
            if (auto record = yb::readFlag (block, tag); record && engine.recording != *record)
                toggleRecording();
            break;

        case yb::tags::playbackAllowed:
            if (auto allowed = yb::readFlag (block, tag))
                live.transportAllowed = *allowed;
            break;

        case yb::tags::peerName:
            if (auto name = yb::deserializePeerName (block))
                live.producerName = name->name;
            break;

        case yb::tags::projectInfo:
            if (auto project = yb::deserializeProjectInfo (block))
                askSong ("p:" + project->id, project->name);
            break;

        case yb::tags::loopInfo:
            if (auto loop = yb::deserializeLoopInfo (block))
            {
                live.loopStart = loop->start;
                live.loopLength = loop->length;
            }
            break;

        case yb::tags::trackState:
            if (auto tracks = yb::deserializeTrackState (block))
            {
                live.trackState = *tracks;
                recordActivity();
            }
            break;

        case yb::tags::voiceInvite:
            if (auto invite = yb::deserializeVoiceInvite (block))
                joinVoice (*invite);
            break;

        default:
            break; // a message of a newer producer, or none of ours
    }
}
