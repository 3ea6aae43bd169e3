// The producer's beat: its messages, over the WebSocket or the UDP link, into
// the beat path; the fresh beat asked for when nothing decodes; the UDP
// link's start and direct path; and the artist's requests about the beat and
// the producer's tracks.

#include "session/MainComponent.h"

#include "protocol/ArtistRequests.h"
#include "protocol/ProducerMessages.h"
#include "protocol/SessionMessages.h"

void MainComponent::installBeatCallbacks()
{
    beatReceiver.onBeat = [this] (const juce::MemoryBlock& block)
    {
        if (producerHere)
            beatMessage (block, true);
    };

    beatReceiver.onRestart = [this] { restartBeatStream(); };

    relay.onUdp = [this] (const juce::String& host, int port, const juce::MemoryBlock& ticket)
    {
        startUdp (host, port, ticket);
    };

    relay.onUdpDirect = [this] (const juce::MemoryBlock& key, const std::vector<yb::RelayClient::Address>& addresses)
    {
        tryDirectPath (key, addresses);
    };
}

bool MainComponent::beatMessage (const juce::MemoryBlock& block, bool viaUdp)
{
    if (yb::isBeatPiece (yb::tagOf (block)))
    {
        if (beat.addPiece (block, viaUdp))
            askForFreshBeat();
        return true;
    }

    if (yb::isBeatEnd (block))
    {
        beat.end();
        return true;
    }

    return false;
}

// The UDP receiver had to skip: what the decoder holds of the Opus stream no
// longer fits what comes next.
void MainComponent::restartBeatStream()
{
    beat.restartStream();
    askForFreshBeat();
}

void MainComponent::askForFreshBeat()
{
    beat.countFreshAsk();
    sendToProducer (yb::serializeFreshBeatRequest());
}

void MainComponent::requestTrackMute (const yb::TrackInfo& track, bool muted)
{
    // The producer's next track state shows whether it took effect.
    if (live.trackState.mutingAllowed)
        sendToProducer (yb::serializeTrackMute (track, muted));
}

void MainComponent::startUdp (const juce::String& host, int port, const juce::MemoryBlock& ticket)
{
    beatReceiver.start (host, port, ticket);
    relay.reportUdpLocal (juce::IPAddress::getLocalAddress().toString(), beatReceiver.boundPort());
}

void MainComponent::tryDirectPath (const juce::MemoryBlock& key, const std::vector<yb::RelayClient::Address>& addresses)
{
    std::vector<yb::UdpLink::Address> offered;
    offered.reserve (addresses.size());

    for (const auto& [host, port] : addresses)
        offered.push_back ({ host, port });

    beatReceiver.tryDirect (key, offered);
}
