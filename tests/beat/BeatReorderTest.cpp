/*
 * These tests feed a BeatReorder hand-made fragments and check which whole messages come out,
 * which sequence numbers it asks for again and what it counts. Fragments enter through the
 * harness's add, and the test then calls missing to get the numbers to ask for. Both calls append
 * finished messages to the same list, so its size is a running total for the test. Time passes
 * only when a test moves the clock, which keeps the ask interval and the give-up age exact.
 */
#include <gtest/gtest.h>

#include "beat/BeatReorder.h"
#include "beat/BeatUdpReceiver.h"
#include "beat/BeatStream.h"
#include "protocol/MessageLimits.h"

namespace
{
using yb::test::BeatFragment;

// One reorder fed with fragments of single- or multi-fragment messages, on a
// clock the test moves by hand.
struct Harness
{
    yb::BeatReorder reorder;
    std::vector<juce::MemoryBlock> delivered;
    double now = 1000.0;

    bool add (const BeatFragment& fragment) { return reorder.add (yb::test::parsed (fragment), now, delivered); }

    // More than a query: it notes when each returned number was asked for, and it gives up overdue
    // holes, which can release waiting messages into delivered. Calling it twice at the same time
    // therefore gives different answers, and some tests call it only for its effect.
    std::vector<int32_t> missing (double askInterval = 25.0)
    {
        return reorder.missing (now, askInterval, yb::BeatUdpReceiver::giveUpMs, delivered);
    }
};

// Single-fragment messages numbered by their sequence number.
BeatFragment single (int32_t seq, int32_t startSeq, int32_t stream = 1)
{
    // The message is short enough for one fragment, so element 0 is all of it. Its sequence number
    // also goes into the content, which lets a test tell which message was delivered.
    return yb::test::cutMessage (yb::test::beatMessage (seq, 40), stream, seq, startSeq)[0];
}

// The end is exclusive: range (1, 51) gives 1 to 50.
std::vector<int32_t> range (int32_t from, int32_t to)
{
    std::vector<int32_t> seqs;
    for (auto s = from; s < to; ++s)
        seqs.push_back (s);
    return seqs;
}
} // namespace

TEST (BeatReorder, BeginsAtTheSuggestedStartOnlyWhenItIsClose)
{
    struct Case
    {
        int32_t seq, startSeq, expectedNext;
        std::vector<int32_t> asked;
    };

    const Case cases[] = {
        { 1000, 997, 997, { 997, 998, 999 } },
        { 1000, 936, 936, range (936, 986) }, // 64 back: still followed, asked 50 at a time
        { 1000, 935, 1001, {} },              // 65 back: begins at the fragment
        { 1000, 900, 1001, {} },
        { 1000, 1003, 1001, {} },             // a start ahead of the fragment is no start
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.startSeq);
        Harness h;
        EXPECT_TRUE (h.add (single (c.seq, c.startSeq)));
        // A followed start leaves nextSeq at that start, with the fragment waiting behind the
        // holes. Otherwise the fragment is delivered at once and nextSeq is one past it, 1001.
        EXPECT_EQ (h.reorder.nextSeq, c.expectedNext);
        EXPECT_EQ (h.delivered.size(), c.asked.empty() ? 1u : 0u);
        EXPECT_EQ (h.missing(), c.asked);
    }
}

TEST (BeatReorder, PutsReorderedFragmentsBackWithoutCountingDuplicates)
{
    Harness h;
    h.add (single (5, 5));
    h.add (single (7, 5));
    EXPECT_EQ (h.reorder.holesFound, 1);
    EXPECT_EQ (h.missing(), std::vector<int32_t> { 6 });
    EXPECT_EQ (h.delivered.size(), 1u);

    // Filling the only hole releases 6 and the waiting 7 together, so delivered grows from one to
    // three.
    EXPECT_TRUE (h.add (single (6, 5)));
    ASSERT_EQ (h.delivered.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (h.delivered[(size_t) i], yb::test::beatMessage (5 + i, 40));

    EXPECT_EQ (h.reorder.rejected, 0);
    EXPECT_TRUE (h.reorder.holes.empty());
    EXPECT_TRUE (h.missing().empty());
}

TEST (BeatReorder, RefusesDuplicatesAndFragmentsAlreadyPassed)
{
    Harness h;
    h.add (single (10, 10));
    h.add (single (12, 10));

    EXPECT_FALSE (h.add (single (12, 10))); // waiting already
    EXPECT_FALSE (h.add (single (10, 10))); // delivered already
    EXPECT_FALSE (h.add (single (3, 10)));  // long gone
    EXPECT_EQ (h.reorder.rejected, 3);
    EXPECT_EQ (h.delivered.size(), 1u);
    // A fragment from behind nextSeq is refused without starting the stream over, so no gap is
    // counted.
    EXPECT_EQ (h.reorder.gaps, 0);
}

TEST (BeatReorder, StartsOverOnAJumpCountingAGapButNotOnANewStream)
{
    {
        Harness h;
        h.add (single (100, 100));
        h.add (single (101 + 512, 100)); // 512 ahead of nextSeq: still this stream
        EXPECT_EQ (h.reorder.gaps, 0);
        // Delivering 100 left nextSeq at 101, and fragment 613 makes holes of 101 to 612.
        EXPECT_EQ (h.reorder.holes.size(), 512u);
    }
    {
        Harness h;
        h.add (single (100, 100));
        // Fragment 614 is 513 ahead of nextSeq, one too many. The reorder starts over at the
        // fragment's startSeq, 612, and so misses 612 and 613.
        h.add (single (101 + 513, 101 + 511));
        EXPECT_EQ (h.reorder.gaps, 1);
        EXPECT_EQ (h.reorder.nextSeq, 101 + 511); // began at its startSeq
        EXPECT_EQ (h.missing(), (std::vector<int32_t> { 612, 613 }));
    }
    {
        Harness h;
        h.add (single (100, 100, 1));
        h.add (single (5000, 5000, 2));
        // A new stream number starts over whatever the distance, here from 101 to 5000, and what
        // the old stream delivered stays in the list.
        EXPECT_EQ (h.reorder.gaps, 0);
        EXPECT_EQ (h.reorder.stream, 2);
        EXPECT_EQ (h.delivered.size(), 2u);
    }
}

TEST (BeatReorder, AsksFiftyAtATimeAndAgainAfterTheInterval)
{
    Harness h;
    h.add (single (0, 0));
    h.add (single (61, 0)); // 1 to 60 missing

    EXPECT_EQ (h.reorder.holesFound, 60);
    EXPECT_EQ (h.missing (45.0), range (1, 51));
    h.now += 10.0;
    // Numbers 1 to 50 were asked for 10 ms ago and must wait, which leaves room for the other ten.
    EXPECT_EQ (h.missing (45.0), range (51, 61));
    h.now += 20.0;
    EXPECT_TRUE (h.missing (45.0).empty());
    h.now += 15.0; // 45 ms after the first ask
    // The interval is inclusive: 1 to 50 are due at exactly 45 ms, while 51 to 60 were asked for
    // only 35 ms ago.
    EXPECT_EQ (h.missing (45.0), range (1, 51));
}

TEST (BeatReorder, GivesUpABlockingHoleAfterThreeSecondsAndDropsItsMessage)
{
    Harness h;
    const auto first = yb::test::cutMessage (yb::test::beatMessage (1, 2500), 1, 0, 0); // seq 0, 1, 2
    const auto second = yb::test::cutMessage (yb::test::beatMessage (2, 1500), 1, 3, 0); // seq 3, 4

    h.add (first[0]);
    h.add (first[2]);
    h.add (second[0]);
    h.add (second[1]);
    // The second message is complete, but it waits behind hole 1 because delivery keeps sequence
    // order.
    EXPECT_TRUE (h.delivered.empty());

    h.now += 3000.0;
    h.missing();
    EXPECT_EQ (h.reorder.gaps, 0) << "exactly three seconds is not yet too long";

    h.now += 1.0;
    h.missing();
    EXPECT_EQ (h.reorder.gaps, 1);
    // Giving up sequence number 1 costs the whole first message, though its other two fragments
    // arrived. The second follows at once.
    ASSERT_EQ (h.delivered.size(), 1u);
    EXPECT_EQ (h.delivered[0], yb::test::beatMessage (2, 1500));
    EXPECT_EQ (h.reorder.nextSeq, 5);

    EXPECT_FALSE (h.add (first[1])) << "the given-up fragment arriving late is old";
}

TEST (BeatReorder, GivesUpOnlyHolesThatBlockDelivery)
{
    Harness h;
    h.add (single (0, 0));
    h.add (single (2, 0)); // hole 1
    h.now += 2000.0;
    h.add (single (4, 0)); // hole 3, found later
    h.now += 1500.0;

    // Hole 1 is now 3500 ms old and hole 3 is 1500 ms old. Giving up the first delivers message 2
    // and stops at 3.
    h.missing();
    EXPECT_EQ (h.reorder.gaps, 1);
    EXPECT_EQ (h.reorder.nextSeq, 3) << "hole 3 is younger than three seconds and still awaited";
    h.add (single (3, 0));
    EXPECT_EQ (h.delivered.size(), 4u);
}

TEST (BeatReorder, ReassemblesMessagesFromFragmentsInAnyOrder)
{
    Harness h;
    const auto message = yb::test::beatMessage (9, 4321);
    const auto fragments = yb::test::cutMessage (message, 1, 50, 50); // five fragments

    // Only the last arrival, index 2, closes the final hole, so nothing is delivered before it.
    for (int i : { 0, 3, 1, 4, 2 })
        h.add (fragments[(size_t) i]);

    ASSERT_EQ (h.delivered.size(), 1u);
    EXPECT_EQ (h.delivered[0], message);
    EXPECT_EQ (h.reorder.rejected, 0);
}

TEST (BeatReorder, DiscardsAMessageWhoseFragmentsDisagreeUntilTheNextStart)
{
    Harness h;
    const auto a = yb::test::cutMessage (yb::test::beatMessage (1, 3000), 1, 0, 0);   // seq 0 to 2
    const auto odd = yb::test::cutMessage (yb::test::beatMessage (1, 5000), 1, 0, 0); // count 5
    const auto b = yb::test::cutMessage (yb::test::beatMessage (2, 2000), 1, 3, 0);   // seq 3, 4
    const auto d = yb::test::beatMessage (4, 3000);
    const auto e = single (8, 0);

    h.add (a[0]);
    // This fills the place of a[1] but claims five fragments where a[0] said three, so the message
    // begun by a[0] is discarded.
    h.add (odd[1]); // seq 1 says count 5
    h.add (a[2]);
    EXPECT_TRUE (h.delivered.empty());

    h.add (b[1]);
    h.add (b[0]);
    ASSERT_EQ (h.delivered.size(), 1u);
    EXPECT_EQ (h.delivered[0], yb::test::beatMessage (2, 2000));

    h.add (yb::test::cutMessage (d, 1, 5, 0)[0]); // seq 5, index 0
    // Cutting from 4 instead of 5 shifts the numbering, so index 2 lands on sequence number 6,
    // where index 1 belongs.
    h.add (yb::test::cutMessage (d, 1, 4, 0)[2]); // seq 6 carries index 2: out of place
    // Index 2 would be right at 7, but the message is already discarded, and only an index 0 can
    // begin another.
    h.add (yb::test::cutMessage (d, 1, 5, 0)[2]); // seq 7, index 2
    h.add (e);
    ASSERT_EQ (h.delivered.size(), 2u);
    EXPECT_EQ (h.delivered[1], yb::test::beatMessage (8, 40));
    // Fragments of a discarded message still arrived in a valid place in the sequence, so they do
    // not count as rejected.
    EXPECT_EQ (h.reorder.rejected, 0);
}

TEST (BeatReorder, FollowsSequenceNumbersAcrossTheSignedWrap)
{
    Harness h;
    const auto top = std::numeric_limits<int32_t>::max() - 1;
    h.add (single (top, top));
    // The lowest int32 follows the highest, so this is two ahead of top, not far behind it.
    h.add (single (std::numeric_limits<int32_t>::min(), top)); // hole at max
    EXPECT_EQ (h.missing(), std::vector<int32_t> { std::numeric_limits<int32_t>::max() });
    h.add (single (std::numeric_limits<int32_t>::max(), top));
    EXPECT_EQ (h.delivered.size(), 3u);
    EXPECT_EQ (h.reorder.nextSeq, std::numeric_limits<int32_t>::min() + 1);
}

TEST (BeatReorder, GivesUpAHoleJustBeforeTheUnsignedWrapAndAsksInSequenceOrder)
{
    // Sequence numbers -3 to 2 run through 0xffffffff to 0; -2 and 1 are lost.
    Harness h;
    h.add (single (-3, -3));
    h.add (single (-1, -3));
    h.add (single (0, -3));
    h.now += 2000.0;
    h.add (single (2, -3)); // hole 1, found later
    ASSERT_EQ (h.delivered.size(), 1u);
    // Compared as plain unsigned values, -2 would be 0xfffffffe and sort after 1. The order has to
    // follow distance along the sequence.
    EXPECT_EQ (h.missing(), (std::vector<int32_t> { -2, 1 })) << "the older hole first";

    h.now += 1001.0;
    h.missing();
    EXPECT_EQ (h.reorder.gaps, 1);
    ASSERT_EQ (h.delivered.size(), 3u);
    EXPECT_EQ (h.delivered[1], yb::test::beatMessage (-1, 40));
    EXPECT_EQ (h.delivered[2], yb::test::beatMessage (0, 40));
    EXPECT_EQ (h.reorder.nextSeq, 1) << "hole 1 is younger than three seconds and still awaited";

    // Hole 1 was found at 3000 and the clock now reads 6001, so it is 3001 ms old and is given up
    // too.
    h.now += 2000.0;
    h.missing();
    EXPECT_EQ (h.reorder.gaps, 2);
    ASSERT_EQ (h.delivered.size(), 4u);
    EXPECT_EQ (h.delivered[3], yb::test::beatMessage (2, 40));
    EXPECT_TRUE (h.reorder.holes.empty());
}

TEST (BeatReorder, NeverPutsTogetherAMessageLargerThanTheWebSocketTakes)
{
    const auto limit = (int) yb::messageSizeLimit;
    const auto largest = yb::test::beatMessage (1, limit);
    const auto larger = yb::test::beatMessage (2, limit + 1);
    const auto after = yb::test::beatMessage (3, 2500);

    Harness h;
    int32_t seq = 0;
    // The loop cuts each message once, before its first fragment is added, so raising seq inside
    // numbers the next message without disturbing this one.
    for (const auto* message : { &largest, &larger, &after })
        for (const auto& fragment : yb::test::cutMessage (*message, 1, seq, 0))
        {
            ASSERT_TRUE (h.add (fragment));
            ++seq;
        }

    ASSERT_EQ (h.delivered.size(), 2u);
    EXPECT_EQ (h.delivered[0], largest);
    EXPECT_EQ (h.delivered[1], after);
    // The message one byte over the limit is dropped although all its fragments were accepted.
    // That leaves no hole, so no gap is counted and the next message gets through.
    EXPECT_EQ (h.reorder.gaps, 0);
}

TEST (BeatReorder, AskIntervalFollowsTheRoundTrip)
{
    // The expected values fit a third of the round trip less 5 ms, held between 25 and 95: 150 / 3
    // - 5 = 45, while 600 would give 195 and is capped.
    const std::pair<double, double> cases[] = {
        { 0.0, 25.0 }, { 30.0, 25.0 }, { 89.0, 25.0 }, { 90.0, 25.0 }, { 150.0, 45.0 }, { 300.0, 95.0 }, { 600.0, 95.0 },
    };

    for (const auto& [rtt, interval] : cases)
        EXPECT_DOUBLE_EQ (yb::BeatUdpReceiver::askIntervalFor (rtt), interval) << rtt;
}
