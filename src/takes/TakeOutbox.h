#pragma once
// Holds every message of a take for the producer until it is acknowledged:
// sends them a few at a time from the controller's timer, gives way to the
// beat while recording, sends again what was not acknowledged after a
// reconnect, and counts what was sent and what was lost. Memory only; the
// take itself is always on disk. Message thread only.

#include "beat/PlaybackQueue.h"
#include "protocol/ProducerMessages.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <deque>
#include <functional>

namespace yb
{
class TakeOutbox
{
public:
    // Pieces are refused while the held messages would pass this size.
    static constexpr uint64_t limitBytes = 64ull * 1024 * 1024;
    // The key of every end-of-take message; pieces have keys of 0 or more.
    static constexpr int64_t endOfTake = endOfTakeKey;
    // What the artist is told when a piece will not reach the producer.
    static const juce::String lossNotice;

    // Hands one message to the connection; false when the connection is not
    // open or refuses it, which ends the current send pass.
    using Sender = std::function<bool (const juce::MemoryBlock&)>;

    // The state of the beat's playback queue that decides whether take
    // sending must wait: the flags yb::aboutToResume judges, and how much
    // audio is queued against the cushion.
    struct Beat
    {
        bool playing = false;
        bool waiting = false;
        bool classified = false;
        bool continues = false;
        bool ended = false;
        double queuedSeconds = 0.0;
        double cushionSeconds = 0.0;

        static Beat of (const PlaybackQueue& queue, double deviceSampleRate);
    };

    // What the controller knows on each tick.
    struct Tick
    {
        bool liveSession = false;   // a live session is joined (or being joined)
        bool producerHere = false;  // welcomed since the link last came up
        bool recording = false;
        Beat beat;
        int pendingSends = 0;       // the connection's sends not yet written out
    };

    // Queues a message of a take under the key its acknowledgement will carry.
    // A piece that would pass the size limit is refused and counted lost (and
    // onLoss called); an end-of-take message is always taken.
    bool add (juce::MemoryBlock message, int take, int64_t key);

    // The timer's step: drops everything (counting queued pieces lost) when
    // no live session is joined; otherwise sends as many messages as the
    // beat and the unacknowledged ones leave room for. Returns the pieces sent.
    int tick (const Tick& now, const Sender& sender);

    // Hands up to budget messages, oldest first, to the sender and keeps them
    // until acknowledged (or forgets them at once while the producer does not
    // acknowledge). Returns the number of pieces handed over.
    int send (int budget, const Sender& sender);

    // The producer confirmed the message of this take and key, and with it
    // every message sent before it. Unknown ones are ignored.
    void acknowledged (int take, int64_t key);

    // The producer announced that it acknowledges take messages.
    void producerAcknowledges() { acknowledging = true; }

    // The producer link came back: everything unacknowledged goes again, in
    // its order, ahead of what was never sent.
    void reconnected();

    void clear();

    // A take starts: its counters begin at 0.
    void resetCounters();

    // Pieces waiting plus every message in flight.
    int takePiecesWaiting() const;

    uint64_t heldBytes() const { return bytes; }
    bool isAcknowledging() const { return acknowledging; }

    int takePiecesSent = 0;  // pieces handed to the connection, again after a reconnect
    int takePiecesLost = 0;  // refused by the size limit or dropped with the session

    // Pieces were lost for the producer.
    std::function<void()> onLoss;

private:
    struct Item
    {
        juce::MemoryBlock message;
        int take = 0;
        int64_t key = 0;
    };

    // Send nothing while recording and the beat is about to resume
    // (yb::aboutToResume) or playing short of audio.
    static bool beatNeedsTheLink (const Tick& now);
    static int piecesIn (const std::deque<Item>& items);
    void lose (int pieces);

    std::deque<Item> waiting;
    std::deque<Item> inFlight;
    uint64_t bytes = 0;
    bool acknowledging = false;
};
} // namespace yb
