#include "beat/BeatPath.h"

#include <algorithm>

#include "protocol/MessageTags.h"
#include "protocol/ProducerMessages.h"

namespace yb
{
namespace
{
// Beat messages further apart than this are a new run, not a stall.
constexpr double stallGapMs = 250.0;
// Messages that decode to nothing for this long ask for a fresh beat...
constexpr double stallAskMs = 500.0;
// ...at most this often.
constexpr double freshAskSpacingMs = 1000.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

StallVerdict judgeStall (const StallWatch& watch, bool produced, bool freshStart, double now)
{
    StallVerdict verdict { watch, false };
    verdict.watch.lastMessage = now;

    if (produced)
        verdict.watch.since = -1.0;
    else if (watch.since < 0.0 || now - watch.lastMessage > stallGapMs || freshStart)
        verdict.watch.since = now;
    else if (now - watch.since > stallAskMs && now - watch.lastAsk > freshAskSpacingMs)
    {
        verdict.watch.lastAsk = now;
        verdict.askAgain = true;
    }

    return verdict;
}

double smallestCushionFor (bool viaUdp, double roundTripMs)
{
    const auto c = viaUdp && roundTripMs > 0.0 ? 2.0 * roundTripMs / 1000.0 + 0.04 : 0.25;
    return c < 0.12 ? 0.12 : std::min (c, 0.4);
}

BeatPath::BeatPath (PlaybackQueue& q, const std::atomic<double>& rate, BeatUdpReceiver& r)
    : queue (q), deviceRate (rate), receiver (r)
{
}

bool BeatPath::addPiece (const juce::MemoryBlock& block, bool viaUdp)
{
    const std::scoped_lock hold (lock);
    const bool freshStart = startsBeat (block);

    // The beat follows whichever path brought the last piece it can start
    // from. Coming back to UDP later must not find fragments of the stream
    // it left.
    if (freshStart)
    {
        beatViaUdp = viaUdp;

        if (! viaUdp)
            receiver.resetStream();
    }

    bool produced = false;

    if (viaUdp == beatViaUdp)
        decoder.add (block, [this, &produced] (Piece&& piece)
        {
            produced = true;
            play (piece);
        });

    const auto verdict = judgeStall (stall, produced, freshStart, nowMs());
    stall = verdict.watch;
    return verdict.askAgain;
}

void BeatPath::play (const Piece& piece)
{
    // A piece longer than the ring could never be queued; converting it
    // first could ask for gigabytes.
    auto played = resampler.process (piece, deviceRate.load(), PlaybackQueue::audioCapacity);

    if (! played.has_value())
        return;

    // A piece the queue had no room for is never heard, so it must not set
    // the tempo shown either.
    if (queue.push (*played, nowMs()) && playedPieces.size() < maxPlayedPieces)
        playedPieces.push_back (std::move (*played));
}

void BeatPath::end()
{
    const std::scoped_lock hold (lock);
    queue.pushEndMarker();
}

void BeatPath::flush()
{
    const std::scoped_lock hold (lock);
    queue.requestFlush();
}

void BeatPath::restartStream()
{
    const std::scoped_lock hold (lock);
    decoder.forget();
    stall.lastAsk = nowMs();
}

std::vector<Piece> BeatPath::notePlayed()
{
    std::vector<Piece> played;

    {
        const std::scoped_lock hold (lock);
        played.swap (playedPieces);
    }

    if (! played.empty())
        currentTempo = { played.back().bpm, played.back().numerator, played.back().denominator };

    return played;
}

bool BeatPath::streaming()
{
    const std::scoped_lock hold (lock);
    return decoder.isStreaming();
}

double BeatPath::smallestCushion() const
{
    const auto peer = receiver.peerRtt.load();
    const auto roundTrip = receiver.beatDirect.load() && peer > 0.0 ? peer : receiver.relayRtt.load();
    return smallestCushionFor (viaUdp(), roundTrip);
}

double BeatPath::lastMessageMs()
{
    const std::scoped_lock hold (lock);
    return stall.lastMessage;
}
} // namespace yb
