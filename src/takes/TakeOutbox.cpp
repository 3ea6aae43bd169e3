/*
 * Queues a take's messages and paces their sending. add puts them in `waiting`, and send takes
 * them from its front, into `inFlight` once the producer is known to acknowledge, or out of memory
 * otherwise. An acknowledgement releases messages from `inFlight`, and a reconnect puts them back
 * ahead of `waiting`. `bytes` covers both queues, so each path that lets a message go must
 * subtract its size.
 */
#include "takes/TakeOutbox.h"

#include <algorithm>

namespace yb
{
namespace
{
// Unacknowledged sends allowed at once: fewer while recording, so that the
// take never crowds out the beat the artist is singing to.
constexpr int sendsWhileRecording = 2;
constexpr int sendsOtherwise = 4;
// While the beat plays, take sending waits until its queue holds this share
// of the cushion in force.
constexpr double cushionShare = 0.75;
} // namespace

const juce::String TakeOutbox::lossNotice = juce::String::fromUTF8 (
    "Part of this take didn't reach the producer. Your full take is saved in Music \xe2\x80\xba Yarrowby \xe2\x80\xba My Takes.");

TakeOutbox::Beat TakeOutbox::Beat::of (const PlaybackQueue& queue, double deviceSampleRate)
{
    Beat beat;
    beat.playing = queue.playing.load();
    beat.waiting = queue.waiting.load();
    beat.classified = queue.classified.load();
    beat.continues = queue.continues.load();
    beat.ended = queue.ended.load();
    // Without a device rate the queue counts as empty, which avoids dividing by zero.
    beat.queuedSeconds = deviceSampleRate > 0.0 ? queue.queuedSamples() / deviceSampleRate : 0.0;
    beat.cushionSeconds = queue.cushion();
    return beat;
}

bool TakeOutbox::add (juce::MemoryBlock message, int take, int64_t key)
{
    if (key >= 0 && bytes + message.getSize() > limitBytes)
    {
        lose (1);
        return false;
    }

    bytes += message.getSize();
    waiting.push_back ({ std::move (message), take, key });
    return true;
}

int TakeOutbox::tick (const Tick& now, const Sender& sender)
{
    if (! now.liveSession)
    {
        // Counted before the queues are emptied, and reported as one loss however many pieces
        // there were.
        if (const auto pieces = piecesIn (waiting) + piecesIn (inFlight); pieces > 0)
            lose (pieces);
        clear();
        return 0;
    }

    if (now.recording && beatNeedsTheLink (now))
        return 0;
    if (! now.producerHere)
        return 0;

    // Nothing is kept in flight before the producer acknowledges, so the connection's own count
    // stands in. If recording starts with 4 in flight, the budget is 2 - 4 = -2 and send does
    // nothing.
    const auto unacknowledged = acknowledging ? (int) inFlight.size() : now.pendingSends;
    const auto budget = (now.recording ? sendsWhileRecording : sendsOtherwise) - unacknowledged;
    const auto sent = send (budget, sender);
    takePiecesSent += sent;
    return sent;
}

bool TakeOutbox::beatNeedsTheLink (const Tick& now)
{
    const auto& beat = now.beat;
    if (aboutToResume (beat.playing, beat.waiting, beat.classified, beat.continues, beat.ended))
        return true;
    // With a cushion of 2 seconds, sending waits while less than 1.5 seconds are queued.
    return beat.playing && beat.queuedSeconds < cushionShare * beat.cushionSeconds;
}

int TakeOutbox::send (int budget, const Sender& sender)
{
    int pieces = 0;
    while (budget > 0 && ! waiting.empty())
    {
        auto item = std::move (waiting.front());
        waiting.pop_front();
        if (! sender || ! sender (item.message))
        {
            // Back at the front, a refused message keeps its place, and its bytes were never
            // subtracted.
            waiting.push_front (std::move (item));
            break;
        }

        if (item.key >= 0)
            ++pieces;
        if (acknowledging)
            inFlight.push_back (std::move (item));
        else
            bytes -= item.message.getSize();
        --budget;
    }
    return pieces;
}

void TakeOutbox::acknowledged (int take, int64_t key)
{
    acknowledging = true;
    const auto match = std::find_if (inFlight.begin(), inFlight.end(), [&] (const Item& item) {
        return item.take == take && item.key == key;
    });
    if (match == inFlight.end())
        return;

    // In flight is in sending order: with keys 3, 4 and 5 there, confirming 4 releases 3 and 4.
    // The sizes are subtracted before the erase, while the messages still exist.
    for (auto i = inFlight.begin(); i != match + 1; ++i)
        bytes -= i->message.getSize();
    inFlight.erase (inFlight.begin(), match + 1);
}

void TakeOutbox::reconnected()
{
    // `bytes` stays as it is, since the messages only change queues.
    waiting.insert (waiting.begin(), std::make_move_iterator (inFlight.begin()), std::make_move_iterator (inFlight.end()));
    inFlight.clear();
}

void TakeOutbox::clear()
{
    waiting.clear();
    inFlight.clear();
    bytes = 0;
}

void TakeOutbox::resetCounters()
{
    takePiecesSent = 0;
    takePiecesLost = 0;
}

int TakeOutbox::takePiecesWaiting() const
{
    return piecesIn (waiting) + (int) inFlight.size();
}

int TakeOutbox::piecesIn (const std::deque<Item>& items)
{
    return (int) std::count_if (items.begin(), items.end(), [] (const Item& item) { return item.key >= 0; });
}

void TakeOutbox::lose (int pieces)
{
    // Raised first, so that onLoss already sees the new count.
    takePiecesLost += pieces;
    if (onLoss)
        onLoss();
}
} // namespace yb
