/*
 * Drives a TakeOutbox by hand, with no network or timer, and checks which messages leave, in what
 * order, and what stays held. Messages go in through add(), tick() or send() passes them to a Link
 * that records their labels, and acknowledged() or reconnected() then decides the fate of those in
 * flight. tick() applies the session, beat and in-flight limits, whereas the tests call send()
 * with a plain count to put messages in flight directly. Tests that need sent messages to stay
 * held call producerAcknowledges() first, because without it a message is forgotten once sent.
 */
#include <gtest/gtest.h>

#include "takes/TakeOutbox.h"

#include "protocol/Piece.h"

#include <string>
#include <vector>

namespace
{
// A message that names its take and key, padded to any size.
juce::MemoryBlock message (int take, int64_t key, size_t size = 0)
{
    juce::MemoryBlock block;
    const auto label = std::to_string (take) + ":" + std::to_string (key);
    block.append (label.data(), label.size());
    // Passing true zeroes the added bytes. labelOf() relies on that, since the first zero ends the
    // label.
    if (size > block.getSize())
        block.setSize (size, true);
    return block;
}

std::string labelOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    // An unpadded block has no terminating zero, so the search has to stop at the block's size.
    return std::string (data, strnlen (data, block.getSize()));
}

// The relay connection as the outbox sees it: it accepts (and records) what
// it is handed while open.
struct Link
{
    bool open = true;
    std::vector<std::string> sent;

    yb::TakeOutbox::Sender sender()
    {
        // The callback keeps a pointer to this Link, which therefore has to outlive it. Returning
        // false tells the outbox that the message was not taken.
        return [this] (const juce::MemoryBlock& block) {
            if (! open)
                return false;
            sent.push_back (labelOf (block));
            return true;
        };
    }
};

yb::TakeOutbox::Tick healthy (bool recording)
{
    // Twice the cushion is queued, so the beat never holds messages back here. Passing true or
    // false for recording then changes only the number of messages allowed in flight.
    yb::TakeOutbox::Tick tick;
    tick.liveSession = true;
    tick.producerHere = true;
    tick.recording = recording;
    tick.beat.playing = true;
    tick.beat.queuedSeconds = 1.0;
    tick.beat.cushionSeconds = 0.5;
    return tick;
}

struct Outbox : testing::Test
{
    Outbox()
    {
        outbox.onLoss = [this] { ++lossNotices; };
    }

    void addPieces (int take, std::initializer_list<int64_t> keys)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        for (auto key : keys)
            ASSERT_TRUE (outbox.add (message (take, key), take, key));
    }

    yb::TakeOutbox outbox;
    Link link;
    int lossNotices = 0;
};

using Labels = std::vector<std::string>;
} // namespace

TEST_F (Outbox, WhileRecordingTwoUnacknowledgedSendsAreTheMost)
{
    // Switches acknowledging on before anything is sent, so that sent pieces occupy an in-flight
    // slot until they are acknowledged.
    outbox.producerAcknowledges();
    addPieces (1, { 0, 100, 200, 300 });

    EXPECT_EQ (outbox.tick (healthy (true), link.sender()), 2);
    EXPECT_EQ (outbox.tick (healthy (true), link.sender()), 0);
    EXPECT_EQ (link.sent, (Labels { "1:0", "1:100" }));

    // Frees one of the two slots, so exactly one more piece goes, and it is the next in line
    // rather than a repeat.
    outbox.acknowledged (1, 0);
    EXPECT_EQ (outbox.tick (healthy (true), link.sender()), 1);
    EXPECT_EQ (link.sent.back(), "1:200");
    EXPECT_EQ (outbox.takePiecesSent, 3);
}

TEST_F (Outbox, OutsideRecordingFourUnacknowledgedSends)
{
    outbox.producerAcknowledges();
    addPieces (1, { 0, 1, 2, 3, 4, 5 });
    EXPECT_EQ (outbox.tick (healthy (false), link.sender()), 4);
    EXPECT_EQ (outbox.tick (healthy (false), link.sender()), 0);
}

// Without acknowledgements the connection's own backlog limits the pass.
TEST_F (Outbox, WithoutAcknowledgementsPendingSendsLimitThePass)
{
    addPieces (1, { 0, 1, 2, 3, 4, 5 });
    auto tick = healthy (false);
    // The allowance outside recording is four. With three sends pending one more fits, with four
    // none does, and with none pending four go: five of the six pieces in all.
    tick.pendingSends = 3;
    EXPECT_EQ (outbox.tick (tick, link.sender()), 1);
    tick.pendingSends = 4;
    EXPECT_EQ (outbox.tick (tick, link.sender()), 0);
    tick.pendingSends = 0;
    EXPECT_EQ (outbox.tick (tick, link.sender()), 4);
    EXPECT_EQ (link.sent.size(), 5u);
}

TEST_F (Outbox, AnAcknowledgementCoversEverythingSentBeforeIt)
{
    outbox.producerAcknowledges();
    addPieces (1, { 0, 100, 200 });
    const auto held = outbox.heldBytes();
    // All three go out, yet held bytes and the waiting count stay as they were, because a message
    // in flight is kept in case it has to be sent again.
    outbox.send (10, link.sender());
    EXPECT_EQ (outbox.heldBytes(), held);
    EXPECT_EQ (outbox.takePiecesWaiting(), 3);

    // Naming only the last piece also releases 0 and 100, which went out before it. The reconnect
    // below then finds nothing to send again.
    outbox.acknowledged (1, 200);
    EXPECT_EQ (outbox.heldBytes(), 0u);
    EXPECT_EQ (outbox.takePiecesWaiting(), 0);
    outbox.reconnected();
    EXPECT_EQ (outbox.send (10, link.sender()), 0);
}

// Only an acknowledgement naming a message in flight, by take and key, counts.
TEST_F (Outbox, AcknowledgementsThatMatchNothingAreIgnored)
{
    struct Ack
    {
        int take;
        int64_t key;
        int waitingAfter;
    };
    const std::vector<Ack> acks {
        { 2, 100, 3 },             // another take, same key
        { 1, 150, 3 },             // no such key
        { 1, 200, 3 },             // not sent yet (still waiting)
        { 1, 0, 2 },               // the oldest
        { 1, 0, 2 },               // the same again
        { 1, yb::TakeOutbox::endOfTake, 2 }, // this take's end is not in flight
    };

    outbox.producerAcknowledges();
    addPieces (1, { 0, 100, 200 });
    // Leaves 0 and 100 in flight and 200 queued. The acknowledgements run one after another on
    // this same state, so each expected count includes the effect of the earlier rows: only the
    // first one for key 0 lowers it, from 3 to 2.
    outbox.send (2, link.sender());
    for (const auto& ack : acks)
    {
        outbox.acknowledged (ack.take, ack.key);
        EXPECT_EQ (outbox.takePiecesWaiting(), ack.waitingAfter) << ack.take << ":" << ack.key;
    }
}

TEST_F (Outbox, TheFirstAcknowledgementTurnsAcknowledgingOn)
{
    EXPECT_FALSE (outbox.isAcknowledging());
    // Nothing was ever sent, so this matches no message, but it still proves that the producer
    // acknowledges.
    outbox.acknowledged (5, 7);
    EXPECT_TRUE (outbox.isAcknowledging());
}

TEST_F (Outbox, AfterAReconnectTheUnacknowledgedGoFirstInOrder)
{
    outbox.producerAcknowledges();
    addPieces (1, { 1, 2, 3 });
    // Puts 1, 2 and 3 in flight before the rest is queued, so the reconnect has to merge two
    // groups.
    outbox.send (3, link.sender());
    addPieces (1, { 4, 5 });
    ASSERT_TRUE (outbox.add (message (1, -1), 1, yb::TakeOutbox::endOfTake));

    link.sent.clear();
    // Moves the three in flight back ahead of 4, 5 and the end of take. Appending them instead
    // would deliver the take out of order, with its end before some of its pieces.
    outbox.reconnected();
    EXPECT_EQ (outbox.takePiecesWaiting(), 5);
    outbox.send (10, link.sender());
    EXPECT_EQ (link.sent, (Labels { "1:1", "1:2", "1:3", "1:4", "1:5", "1:-1" }));
}

TEST_F (Outbox, UnacknowledgedMessagesAreForgottenOnceSent)
{
    addPieces (1, { 0, 100 });
    // Acknowledging is off here, so handing a message to the link is the last the outbox knows of
    // it, and a reconnect has nothing to repeat.
    EXPECT_EQ (outbox.send (10, link.sender()), 2);
    EXPECT_EQ (outbox.heldBytes(), 0u);
    EXPECT_EQ (outbox.takePiecesWaiting(), 0);
    outbox.reconnected();
    EXPECT_EQ (outbox.send (10, link.sender()), 0);
    EXPECT_EQ (link.sent.size(), 2u);
}

TEST_F (Outbox, WaitingCountsEndOfTakeOnlyInFlight)
{
    outbox.producerAcknowledges();
    addPieces (1, { 0 });
    ASSERT_TRUE (outbox.add (message (1, -1), 1, yb::TakeOutbox::endOfTake));
    EXPECT_EQ (outbox.takePiecesWaiting(), 1);
    // Two messages leave but the result is 1, as send() counts pieces only. The end of take joins
    // the waiting count once it is in flight, which raises that count from 1 to 2.
    EXPECT_EQ (outbox.send (10, link.sender()), 1); // the end of take is no piece
    EXPECT_EQ (outbox.takePiecesWaiting(), 2);
}

// A closed or refusing connection ends the pass with the message kept first.
TEST_F (Outbox, ARefusedSendKeepsTheMessageFirst)
{
    outbox.producerAcknowledges();
    addPieces (1, { 0, 1 });
    link.open = false;
    // The first refusal ends the pass. Nothing is dropped or counted as sent, so the next tick
    // starts again from the same piece and the order holds.
    EXPECT_EQ (outbox.tick (healthy (false), link.sender()), 0);
    EXPECT_EQ (outbox.takePiecesWaiting(), 2);
    link.open = true;
    EXPECT_EQ (outbox.tick (healthy (false), link.sender()), 2);
    EXPECT_EQ (link.sent, (Labels { "1:0", "1:1" }));
}

TEST_F (Outbox, LeavingTheSessionLosesQueuedPieces)
{
    outbox.producerAcknowledges();
    addPieces (1, { 0, 1 });
    outbox.send (1, link.sender());
    addPieces (1, { 2 });
    ASSERT_TRUE (outbox.add (message (1, -1), 1, yb::TakeOutbox::endOfTake));

    // A default Tick has no live session. The outbox then gives up what is in flight as well as
    // what is queued, and reports the whole loss with a single notice.
    EXPECT_EQ (outbox.tick ({}, link.sender()), 0);
    EXPECT_EQ (outbox.takePiecesLost, 3);
    EXPECT_EQ (lossNotices, 1);
    EXPECT_EQ (outbox.takePiecesWaiting(), 0);
    EXPECT_EQ (outbox.heldBytes(), 0u);

    // Nothing queued: nothing lost, no notice.
    outbox.tick ({}, link.sender());
    EXPECT_EQ (outbox.takePiecesLost, 3);
    EXPECT_EQ (lossNotices, 1);
    EXPECT_EQ (link.sent.size(), 1u);
}

TEST_F (Outbox, PiecesPastTheLimitAreRefusedButTheEndOfTakeGetsIn)
{
    constexpr size_t mib = 1024 * 1024;
    outbox.producerAcknowledges();
    // Held bytes start at 63.5 MiB. Another 1 MiB would make 64.5 and is refused, 0.5 MiB lands on
    // exactly 64 and is accepted, and the end of take goes in regardless, bringing the total to
    // 65.
    ASSERT_TRUE (outbox.add (message (1, 0, 63 * mib + mib / 2), 1, 0));

    EXPECT_FALSE (outbox.add (message (1, 1, mib), 1, 1));
    EXPECT_EQ (outbox.takePiecesLost, 1);
    EXPECT_EQ (lossNotices, 1);
    EXPECT_TRUE (outbox.add (message (1, 2, mib / 2), 1, 2)); // exactly at the limit
    EXPECT_TRUE (outbox.add (message (1, -1, mib), 1, yb::TakeOutbox::endOfTake));
    EXPECT_EQ (outbox.heldBytes(), 65 * mib);

    // Sending alone frees nothing while the producer acknowledges ...
    outbox.send (10, link.sender());
    EXPECT_FALSE (outbox.add (message (2, 0, 16), 2, 0));
    // ... its acknowledgement does.
    outbox.acknowledged (1, yb::TakeOutbox::endOfTake);
    EXPECT_TRUE (outbox.add (message (2, 0, mib), 2, 0));
    EXPECT_EQ (outbox.takePiecesLost, 2);
    EXPECT_EQ (link.sent, (Labels { "1:0", "1:2", "1:-1" }));
}

TEST_F (Outbox, CountersStartAgainWithATake)
{
    addPieces (1, { 0 });
    outbox.tick (healthy (false), link.sender());
    // One byte over the limit is refused even by an empty outbox, which gives a loss to reset
    // without filling it first.
    outbox.add (message (1, 1, yb::TakeOutbox::limitBytes + 1), 1, 1);
    ASSERT_EQ (outbox.takePiecesSent, 1);
    ASSERT_EQ (outbox.takePiecesLost, 1);
    outbox.resetCounters();
    EXPECT_EQ (outbox.takePiecesSent, 0);
    EXPECT_EQ (outbox.takePiecesLost, 0);
}

TEST_F (Outbox, LossNoticeNamesWhereTheTakeIs)
{
    // The escaped bytes are UTF-8, hence CharPointer_UTF8: a juce::String built from a plain char
    // literal expects ASCII.
    EXPECT_EQ (yb::TakeOutbox::lossNotice,
               juce::CharPointer_UTF8 ("Part of this take didn't reach the producer. Your full take is saved in "
                                       "Music \xe2\x80\xba Yarrowby \xe2\x80\xba My Takes."));
}

namespace
{
struct BeatCase
{
    const char* name;
    bool recording;
    yb::TakeOutbox::Beat beat;
    bool sends;
};

yb::TakeOutbox::Beat stopped (bool waiting, bool classified, bool continues, bool ended)
{
    // The values are positional and have to follow the field order of Beat. Nothing is queued
    // against a cushion of 1 s, yet some stopped cases below still send, so a short queue matters
    // only while the beat plays.
    return { false, waiting, classified, continues, ended, 0.0, 1.0 };
}

yb::TakeOutbox::Beat playingWith (double queuedSeconds, double cushionSeconds)
{
    return { true, false, false, false, false, queuedSeconds, cushionSeconds };
}
} // namespace

// While recording the beat has the connection first: no take message goes
// while the beat is about to resume or its queue is short of the cushion.
TEST_F (Outbox, WhileRecordingTheBeatComesFirst)
{
    // The threshold is three quarters of the cushion, inclusive: 0.75 s of 1 s sends and 0.74 s
    // does not. A stopped beat blocks only while it is waiting, and then either because the
    // cut-out was judged to continue or because it is still unjudged after the end.
    const std::vector<BeatCase> cases {
        { "short cushion", true, playingWith (0.74, 1.0), false },
        { "three quarters of the cushion", true, playingWith (0.75, 1.0), true },
        { "full cushion", true, playingWith (2.0, 1.0), true },
        { "short cushion outside recording", false, playingWith (0.0, 4.0), true },
        { "cut-out that continues", true, stopped (true, true, true, false), false },
        { "cut-out that starts afresh", true, stopped (true, true, false, false), true },
        { "unjudged after the end", true, stopped (true, false, false, true), false },
        { "unjudged, not ended", true, stopped (true, false, false, false), true },
        { "stopped, not waiting", true, stopped (false, true, true, true), true },
    };

    outbox.producerAcknowledges();
    for (const auto& c : cases)
    {
        // Every case needs an empty outbox. The piece left unsent by the first case would
        // otherwise make the second send two instead of one.
        outbox.clear();
        addPieces (1, { 0 });
        auto tick = healthy (c.recording);
        tick.beat = c.beat;
        EXPECT_EQ (outbox.tick (tick, link.sender()), c.sends ? 1 : 0) << c.name;
    }
}

TEST_F (Outbox, NothingGoesBeforeTheProducerWelcomesUs)
{
    addPieces (1, { 0 });
    auto tick = healthy (false);
    // The session is live and the beat is healthy, so the absent producer is the only thing
    // holding the piece back.
    tick.producerHere = false;
    EXPECT_EQ (outbox.tick (tick, link.sender()), 0);
    EXPECT_TRUE (link.sent.empty());
}

// The beat's real playback queue: 0.5 s queued is enough against the
// smallest cushion, and too little against a 2 s one.
TEST_F (Outbox, ReadsTheCushionFromThePlaybackQueue)
{
    constexpr double rate = 48000.0;
    auto queue = std::make_unique<yb::PlaybackQueue>();
    yb::Piece piece;
    piece.sampleRate = rate;
    // 24000 samples at 48000 per second are the 0.5 s expected below.
    piece.audio.setSize (2, 24000);
    piece.audio.clear();
    ASSERT_TRUE (queue->push (piece, 0.0));
    // A short queue counts only while playing, so without this the last tick would send its piece.
    queue->playing = true;

    auto beat = yb::TakeOutbox::Beat::of (*queue, rate);
    EXPECT_DOUBLE_EQ (beat.queuedSeconds, 0.5);
    EXPECT_DOUBLE_EQ (beat.cushionSeconds, queue->smallestCushion.load());

    outbox.producerAcknowledges();
    addPieces (1, { 0 });
    auto tick = healthy (true);
    tick.beat = beat;
    EXPECT_EQ (outbox.tick (tick, link.sender()), 1);

    // The first piece is still in flight, which leaves one of the two recording slots free. The
    // refusal that follows therefore comes from the larger cushion and not from the in-flight
    // limit.
    addPieces (1, { 1 });
    queue->level = 3;
    tick.beat = yb::TakeOutbox::Beat::of (*queue, rate);
    EXPECT_DOUBLE_EQ (tick.beat.cushionSeconds, yb::PlaybackQueue::margins[3]);
    EXPECT_EQ (outbox.tick (tick, link.sender()), 0);
    EXPECT_EQ (link.sent, (Labels { "1:0" }));
}
