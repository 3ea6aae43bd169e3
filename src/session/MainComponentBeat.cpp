// The producer's beat: its pieces, over the WebSocket or the UDP link, through
// the decoder into the playback queue; the watch that asks for a fresh beat
// when nothing decodes; the UDP link's start and direct path; and the
// artist's requests about the beat and the producer's tracks.

#include "session/MainComponent.h"

#include "protocol/ArtistRequests.h"
#include "protocol/MessageTags.h"
#include "protocol/SessionMessages.h"

namespace
{
// Beat messages further apart than this are a new run, not a stall.
constexpr double stallGapMs = 250.0;
// Messages that decode to nothing for this long ask for a fresh beat...
constexpr double stallAskMs = 500.0;
// ...at most this often.
constexpr double freshAskSpacingMs = 1000.0;

constexpr size_t opusFlagsOffset = 60;
constexpr uint8_t opusStreamStarts = 0x01;

bool isPieceMessage (int32_t tag)
{
    return tag == yb::tags::piece || tag == yb::tags::flacPiece || tag == yb::tags::opusPiece;
}

// A piece the decoder can start from without anything before it: a raw or
// FLAC piece, or the first message of an Opus stream.
bool startsBeat (const juce::MemoryBlock& block, int32_t tag)
{
    if (tag != yb::tags::opusPiece)
        return true;

    return block.getSize() > opusFlagsOffset
           && (static_cast<const uint8_t*> (block.getData())[opusFlagsOffset] & opusStreamStarts) != 0;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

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
    const auto tag = yb::tagOf (block);

    if (isPieceMessage (tag))
    {
        beatPiece (block, viaUdp);
        return true;
    }

    if (tag == yb::tags::beatEnded && block.getSize() == 5)
    {
        endBeat();
        return true;
    }

    return false;
}

void MainComponent::beatPiece (const juce::MemoryBlock& block, bool viaUdp)
{
    const auto tag = yb::tagOf (block);
    bool askAgain = false;

    {
        const std::scoped_lock hold (beatLock);
        const bool freshStart = startsBeat (block, tag);

        // The beat follows whichever path brought the last piece it can
        // start from. Coming back to UDP later must not find fragments of
        // the stream it left.
        if (freshStart)
        {
            beatViaUdp = viaUdp;

            if (! viaUdp)
                beatReceiver.resetStream();
        }

        bool produced = false;

        if (viaUdp == beatViaUdp)
            beatDecoder.add (block, [this, &produced] (yb::Piece&& piece)
            {
                produced = true;
                playBeatPiece (piece);
            });

        const auto now = nowMs();
        askAgain = stalled (produced, freshStart, now);
        lastBeatMessage = now;
    }

    if (askAgain)
        askForFreshBeat();
}

// Under beatLock. True when the producer should be asked for a fresh beat.
bool MainComponent::stalled (bool produced, bool freshStart, double now)
{
    if (produced)
    {
        beatStallSince = -1.0;
        return false;
    }

    if (beatStallSince < 0.0 || now - lastBeatMessage > stallGapMs || freshStart)
    {
        beatStallSince = now;
        return false;
    }

    if (now - beatStallSince > stallAskMs && now - lastFreshBeatAsk > freshAskSpacingMs)
    {
        lastFreshBeatAsk = now;
        return true;
    }

    return false;
}

// The decoder's piece sink, under beatLock.
void MainComponent::playBeatPiece (const yb::Piece& piece)
{
    auto played = beatResampler.process (piece, engine.sampleRate);

    if (! played.has_value())
        return;

    engine.queue.push (*played, nowMs());

    if (playedPieces.size() < maxPlayedPieces)
        playedPieces.push_back (std::move (*played));
}

void MainComponent::endBeat()
{
    const std::scoped_lock hold (beatLock);
    engine.queue.pushEndMarker();
}

void MainComponent::flushBeat()
{
    const std::scoped_lock hold (beatLock);
    engine.queue.requestFlush();
}

// The UDP receiver had to skip: what the decoder holds of the Opus stream no
// longer fits what comes next.
void MainComponent::restartBeatStream()
{
    {
        const std::scoped_lock hold (beatLock);
        beatDecoder.forget();
        lastFreshBeatAsk = nowMs();
    }

    askForFreshBeat();
}

void MainComponent::askForFreshBeat()
{
    ++beatRestarts;
    sendToProducer (yb::serializeFreshBeatRequest());
}

void MainComponent::requestTrackMute (const yb::TrackInfo& track, bool muted)
{
    // The producer's next track state shows whether it took effect.
    if (trackState.mutingAllowed)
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

// Timer: the pieces played since the last tick carry the beat's current
// tempo and time signature.
void MainComponent::notePlayedBeat()
{
    std::vector<yb::Piece> played;

    {
        const std::scoped_lock hold (beatLock);
        played.swap (playedPieces);
    }

    for (const auto& piece : played)
    {
        beatBpm = piece.bpm;
        beatNumerator = piece.numerator;
        beatDenominator = piece.denominator;
    }
}
